#pragma once

#include <QString>
#include <QStringList>

// Finds a sound of the desktop's sound theme by the freedesktop sound theme rules: the theme the
// desktop settings name (GTK's gtk-sound-theme-name), then the themes it inherits, then
// "freedesktop"; in each theme, its directories under every sounds/ folder of the XDG data
// directories, a file named after the sound with one of the usual endings.
namespace SoundTheme {

// The user's theme name: gtk-sound-theme-name from GTK's settings.ini in the XDG config
// directories, or "freedesktop".
QString themeName();

// The file of sound `name` ("bell"), or an empty string when no theme has it.
QString find(const QString &name);
QString find(const QString &name, const QString &theme, const QStringList &dataDirectories);

} // namespace SoundTheme
