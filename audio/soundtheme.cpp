/*
 * Turns a sound's name into the path of an existing file by a depth-first walk through themes. The
 * short find() fills in the user's theme and the data directories; findInTheme() then tries a
 * theme's own directories before recursing into its parents. One visited set serves the whole
 * search, and nothing is cached, so each search reads the index files again.
 */
#include "soundtheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1StringView kFallbackTheme("freedesktop");

// The index.theme of a theme in the first data directory that has one.
QString indexOf(const QString &theme, const QStringList &dataDirectories)
{
    for (const QString &directory : dataDirectories) {
        const QString index = directory + u"/sounds/"_s + theme + u"/index.theme"_s;
        if (QFileInfo(index).isFile())
            return index;
    }
    return {};
}

// The theme's own directories (Directories=, comma separated) and its parents (Inherits=).
struct ThemeIndex
{
    QStringList directories;
    QStringList inherits;
};

ThemeIndex readIndex(const QString &path)
{
    ThemeIndex index;
    if (path.isEmpty())
        return index;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(u"Sound Theme"_s);
    const auto list = [&file](const QString &key) {
        // QSettings splits an unquoted value at its commas by itself, but hands over a quoted one
        // as a single string, which is split here. A missing key gives an empty list.
        QStringList values = file.value(key).toStringList();
        if (values.size() == 1)
            values = values.first().split(u',', Qt::SkipEmptyParts);
        for (QString &value : values)
            value = value.trimmed();
        return values;
    };
    index.directories = list(u"Directories"_s);
    index.inherits = list(u"Inherits"_s);
    return index;
}

QString findInTheme(const QString &name, const QString &theme, const QStringList &dataDirectories,
                    QSet<QString> &visited)
{
    // The name becomes part of a path, so one with a slash is turned down. The visited check ends
    // the recursion when two themes inherit each other.
    if (theme.isEmpty() || visited.contains(theme) || theme.contains(u'/'))
        return {};
    visited.insert(theme);
    const ThemeIndex index = readIndex(indexOf(theme, dataDirectories));
    // The index comes from one data directory, but the sound may lie in another. The order is data
    // directory, theme directory, then ending, so bell.wav in an earlier directory wins over
    // bell.oga in a later one.
    for (const QString &data : dataDirectories) {
        for (const QString &directory : index.directories) {
            for (const QString &ending : {u".oga"_s, u".ogg"_s, u".wav"_s}) {
                const QString path =
                    data + u"/sounds/"_s + theme + u'/' + directory + u'/' + name + ending;
                if (QFileInfo(path).isFile())
                    return path;
            }
        }
    }
    for (const QString &parent : index.inherits) {
        if (QString found = findInTheme(name, parent, dataDirectories, visited); !found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

namespace SoundTheme {

QString themeName()
{
    const QStringList files =
        QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation, u"gtk-3.0/settings.ini"_s);
    for (const QString &path : files) {
        QSettings settings(path, QSettings::IniFormat);
        const QString theme = settings.value(u"Settings/gtk-sound-theme-name"_s).toString();
        // A file without the key, or with a blank value, leaves the choice to the next one.
        if (!theme.trimmed().isEmpty())
            return theme.trimmed();
    }
    return kFallbackTheme;
}

QString find(const QString &name)
{
    return find(name, themeName(),
                QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
}

QString find(const QString &name, const QString &theme, const QStringList &dataDirectories)
{
    QSet<QString> visited;
    if (QString found = findInTheme(name, theme, dataDirectories, visited); !found.isEmpty())
        return found;
    // Returns at once with nothing if the first walk already went through the fallback theme.
    return findInTheme(name, kFallbackTheme, dataDirectories, visited);
}

} // namespace SoundTheme
