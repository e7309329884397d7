// The desktop's sounds found by the sound theme rules: the named theme, what it inherits, then
// "freedesktop".

#include "../support/testkit.h"
#include "audio/soundtheme.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks the theme lookup on small made-up data folders. Each row lists files as "path=content"
// strings; find() writes them into a fresh temporary folder, asks SoundTheme::find for "bell" and
// compares the path it returns with the expected one.
class TestSoundTheme : public QObject
{
    Q_OBJECT

private slots:
    void find_data();
    void find();

private:
    static void write(const QString &path, const QByteArray &bytes)
    {
        // Dropping the last path section leaves the folder, which must exist before the file can
        // be written.
        QDir().mkpath(path.section(u'/', 0, -2));
        TestKit::writeFile(path, bytes);
    }
};

void TestSoundTheme::find_data()
{
    // Files of a data folder ("path=content"), the theme asked for, the file expected (relative).
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("expected");

    const QString freedesktop =
        u"sounds/freedesktop/index.theme=[Sound Theme]\nDirectories=stereo\n"_s;
    const QString freedesktopBell = u"sounds/freedesktop/stereo/bell.oga=x"_s;
    // The bell is in the second listed directory and freedesktop has one too, so the search must
    // go through the theme's whole list before falling back.
    QTest::newRow("the theme's own bell")
        << QStringList{u"sounds/mine/index.theme=[Sound Theme]\nDirectories=stereo,5.1\n"_s,
                       u"sounds/mine/5.1/bell.wav=x"_s, freedesktop, freedesktopBell}
        << u"mine"_s << u"sounds/mine/5.1/bell.wav"_s;
    // "mine" has no sound file of its own; the parent's bell must win over freedesktop's.
    QTest::newRow("inherited from a parent theme")
        << QStringList{u"sounds/mine/index.theme=[Sound Theme]\nInherits=base\nDirectories=stereo\n"_s,
                       u"sounds/base/index.theme=[Sound Theme]\nDirectories=stereo\n"_s,
                       u"sounds/base/stereo/bell.ogg=x"_s, freedesktop, freedesktopBell}
        << u"mine"_s << u"sounds/base/stereo/bell.ogg"_s;
    QTest::newRow("unknown theme: freedesktop's")
        << QStringList{freedesktop, freedesktopBell} << u"gone"_s
        << u"sounds/freedesktop/stereo/bell.oga"_s;
    // The search must end despite the circle, with an empty result.
    QTest::newRow("themes inheriting each other, no bell anywhere")
        << QStringList{u"sounds/a/index.theme=[Sound Theme]\nInherits=b\nDirectories=stereo\n"_s,
                       u"sounds/b/index.theme=[Sound Theme]\nInherits=a\nDirectories=stereo\n"_s}
        << u"a"_s << QString();
    QTest::newRow("a theme name that is a path")
        << QStringList{freedesktop} << u"../x"_s << QString();
}

void TestSoundTheme::find()
{
    QFETCH(QStringList, files);
    QFETCH(QString, theme);
    QFETCH(QString, expected);

    QTemporaryDir data;
    // Only the first '=' separates path from content; the later ones, as in "Directories=stereo",
    // stay in the content.
    for (const QString &file : files)
        write(data.filePath(file.section(u'=', 0, 0)), file.section(u'=', 1).toUtf8());
    // The first data folder doesn't exist, so the search has to go on to the second.
    const QString found = SoundTheme::find(u"bell"_s, theme, {u"/nonexistent"_s, data.path()});
    // An empty expectation is compared as it is, since filePath() would make it a path in the
    // temporary folder.
    QCOMPARE(found, expected.isEmpty() ? QString() : data.filePath(expected));
}

QTEST_GUILESS_MAIN(TestSoundTheme)
#include "tst_soundtheme.moc"
