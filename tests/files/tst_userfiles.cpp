// Where each user's settings and language files are: the program folder when it can be written,
// otherwise a folder of their own under the desktop's configuration folder.

#include "files/userfiles.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kId = u"example.pendorak.Metronome"_s;
// Written as the program folder's Config.ini before each test. Seeded settings are compared with
// it byte by byte.
const QByteArray kShipped = "[METRONOME]\r\nLeTempo=120\r\n"_ba;

} // namespace

// Each test gets two temporary folders, one playing the program's folder and one the user's home.
// The code under test finds the home and the language through environment variables, so these are
// set for the whole process and set again before each test.
class UserFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void programFolderKeepsItsFiles();
    void writabilityIsTheUsers();
    void ownFolderFollowsTheDesktopRules_data();
    void ownFolderFollowsTheDesktopRules();
    void ownFolderWithoutHome_data();
    void ownFolderWithoutHome();
    void ownFolderIsSeededOnce();
    void seedCanBeWrittenByItsOwner();
    void noSeedWithoutAShippedFile();
    void languageFileIsLookedForInTheOwnFolder();
    void firstStartSpeaksTheDesktopsLanguage_data();
    void firstStartSpeaksTheDesktopsLanguage();

private:
    // Ends in a slash because file names are appended to it directly.
    QString programFolder() const { return m_program->path() + u'/'; }
    // init() only names this folder in the environment and does not create it, so a test can tell
    // whether the code under test did.
    QString configHome() const { return m_home->filePath(u"config"_s); }

    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<QTemporaryDir> m_home;
    // The working directory to return to, since some tests move into temporary folders that are
    // deleted later.
    QString m_previousFolder;
};

void UserFilesTest::init()
{
    m_program = std::make_unique<QTemporaryDir>();
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_program->isValid() && m_home->isValid());
    writeBytes(m_program->filePath(u"Config.ini"_s), kShipped);
    qputenv("HOME", QFile::encodeName(m_home->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    // Without this, the language of the machine running the tests could bring a language file into
    // the own folder and change the results.
    for (const char *variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        qunsetenv(variable);
    m_previousFolder = QDir::currentPath();
}

// Runs after a failed test too, so a check that returns early cannot leave the next test in a
// folder that is gone.
void UserFilesTest::cleanup()
{
    QDir::setCurrent(m_previousFolder);
}

void UserFilesTest::programFolderKeepsItsFiles()
{
    // A build folder or an unpacked copy: the files stay beside the program, and the language
    // file's presence is still tested in the current directory.
    const UserFiles files = UserFiles::forThisUser(programFolder(), kId);
    QCOMPARE(files.settingsFile(), programFolder() + u"Config.ini"_s);
    QCOMPARE(files.languageFile(), programFolder() + u"Res.gl"_s);
    QVERIFY(!QFileInfo::exists(configHome()));

    // A second folder keeps the two places apart. A Res.gl beside the program does not count as
    // present although languageFile() names that very path; one in the current directory does.
    QTemporaryDir current;
    QVERIFY(QDir::setCurrent(current.path()));
    writeBytes(programFolder() + u"Res.gl"_s, "[CAPTIONS]\n");
    QVERIFY(!files.languageFilePresent());
    writeBytes(current.filePath(u"Res.gl"_s), "[CAPTIONS]\n");
    QVERIFY(files.languageFilePresent());
}

void UserFilesTest::writabilityIsTheUsers()
{
    QVERIFY(UserFiles::userMayWriteIn(programFolder()));
    QVERIFY(!UserFiles::userMayWriteIn(programFolder() + u"missing/"_s));
    // Permission bits do not hold root back, so the checks below would fail for that user.
    if (::geteuid() == 0)
        QSKIP("root may write in any folder: the end-to-end install test runs as another user");
    // Reading and entering stay allowed, so the missing write permission alone must send
    // forThisUser() to the user's own folder.
    QVERIFY(QFile::setPermissions(m_program->path(), QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(!UserFiles::userMayWriteIn(programFolder()));
    QCOMPARE(UserFiles::forThisUser(programFolder(), kId).folder(),
             configHome() + u'/' + kId + u'/');
    // Write permission has to come back, or the temporary folder's contents could not be removed.
    QFile::setPermissions(m_program->path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void UserFilesTest::ownFolderFollowsTheDesktopRules_data()
{
    QTest::addColumn<QByteArray>("configHomeValue");
    QTest::addColumn<QString>("expectedBase");
    // "set" is a marker, not a path: it keeps the value given by init(). A null array removes the
    // variable and an empty one sets it to nothing; both must lead to .config under the home.
    QTest::newRow("XDG_CONFIG_HOME") << QByteArray("set") << u"config"_s;
    QTest::newRow("unset") << QByteArray() << u".config"_s;
    QTest::newRow("empty") << QByteArray("") << u".config"_s;
    QTest::newRow("relative: ignored") << QByteArray("relative/config") << u".config"_s;
}

// The path is checked first, then the folders that ownFolderFor() makes. QFileInfo also reports
// what the current user may do, in the User flags; these are masked off so that the owner, group
// and other bits can be compared exactly.
void UserFilesTest::ownFolderFollowsTheDesktopRules()
{
    QFETCH(QByteArray, configHomeValue);
    QFETCH(QString, expectedBase);
    if (configHomeValue.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else if (configHomeValue != "set")
        qputenv("XDG_CONFIG_HOME", configHomeValue);

    const QString expected = m_home->filePath(expectedBase) + u'/' + kId + u'/';
    QCOMPARE(UserFiles::ownFolder(kId), expected);
    const UserFiles files = UserFiles::ownFolderFor(programFolder(), kId);
    QCOMPARE(files.folder(), expected);
    QCOMPARE(files.settingsFile(), expected + u"Config.ini"_s);
    // Made private to the user, parents included, as the desktop's folders are.
    for (const QString &folder : {expected, m_home->filePath(expectedBase)})
        QCOMPARE(QFileInfo(folder).permissions() &
                     ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void UserFilesTest::ownFolderWithoutHome_data()
{
    QTest::addColumn<QByteArray>("homeValue");
    QTest::newRow("HOME unset") << QByteArray();
    QTest::newRow("HOME empty") << QByteArray("");
    QTest::newRow("HOME relative") << QByteArray("relative/home");
}

// A session started without HOME (a service, a bare login): the user's home from the password
// database, not the root of the file system.
void UserFilesTest::ownFolderWithoutHome()
{
    QFETCH(QByteArray, homeValue);
    qunsetenv("XDG_CONFIG_HOME");
    if (homeValue.isNull())
        qunsetenv("HOME");
    else
        qputenv("HOME", homeValue);
    // The result points to storage that a later password lookup may overwrite, so it is used at
    // once.
    const passwd *user = ::getpwuid(::getuid());
    QVERIFY(user != nullptr && user->pw_dir != nullptr);
    // Only the path is asked for. ownFolderFor() would create and seed a folder in the real home
    // of whoever runs the tests.
    QCOMPARE(UserFiles::ownFolder(kId),
             QFile::decodeName(user->pw_dir) + u"/.config/"_s + kId + u'/');
}

void UserFilesTest::ownFolderIsSeededOnce()
{
    const UserFiles files = UserFiles::ownFolderFor(programFolder(), kId);
    QCOMPARE(readBytes(files.settingsFile()), kShipped);

    // The user's settings are theirs from then on, whatever the shipped file becomes.
    writeBytes(files.settingsFile(), "[METRONOME]\r\nLeTempo=200\r\n");
    writeBytes(programFolder() + u"Config.ini"_s, "[METRONOME]\r\nLeTempo=90\r\n");
    // Called for its effect on the disk: a second start must not copy the changed shipped file
    // over the user's settings.
    UserFiles::ownFolderFor(programFolder(), kId);
    QCOMPARE(readBytes(files.settingsFile()), "[METRONOME]\r\nLeTempo=200\r\n"_ba);

    // A link the user made there is theirs too, even when it leads nowhere.
    QVERIFY(QFile::remove(files.settingsFile()));
    // The link's target is missing, so QFileInfo::exists() on the link says false, just as for no
    // file at all. Seeding on that answer alone could replace the link or create elsewhere.ini
    // through it; the two checks below exclude both.
    QVERIFY(QFile::link(m_home->filePath(u"elsewhere.ini"_s), files.settingsFile()));
    UserFiles::ownFolderFor(programFolder(), kId);
    QVERIFY(QFileInfo(files.settingsFile()).isSymLink());
    QVERIFY(!QFileInfo::exists(m_home->filePath(u"elsewhere.ini"_s)));
}

void UserFilesTest::seedCanBeWrittenByItsOwner()
{
    // The shipped file is made read-only for all, as an installed one may be. A copy that took
    // over these permissions would leave the user unable to save.
    QVERIFY(QFile::setPermissions(programFolder() + u"Config.ini"_s,
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const UserFiles files = UserFiles::ownFolderFor(programFolder(), kId);
    QVERIFY(QFileInfo(files.settingsFile()).permissions() & QFile::WriteOwner);
}

void UserFilesTest::noSeedWithoutAShippedFile()
{
    QVERIFY(QFile::remove(programFolder() + u"Config.ini"_s));
    const UserFiles files = UserFiles::ownFolderFor(programFolder(), kId);
    // The folder is still made, so a later save has somewhere to write.
    QVERIFY(QFileInfo(files.folder()).isDir());
    QVERIFY(!QFileInfo::exists(files.settingsFile()));
}

void UserFilesTest::languageFileIsLookedForInTheOwnFolder()
{
    // The installed program runs in its own folder, where a user cannot put a language file.
    QVERIFY(QDir::setCurrent(m_program->path()));
    const UserFiles files = UserFiles::ownFolderFor(programFolder(), kId);
    QCOMPARE(files.languageFile(), files.folder() + u"Res.gl"_s);
    // This file lies both beside the program and in the current directory, yet it does not count:
    // here presence is tested in the user's own folder, unlike when the program folder keeps the
    // files.
    writeBytes(m_program->filePath(u"Res.gl"_s), "[CAPTIONS]\n");
    QVERIFY(!files.languageFilePresent());
    writeBytes(files.languageFile(), "[CAPTIONS]\n");
    QVERIFY(files.languageFilePresent());
}

void UserFilesTest::firstStartSpeaksTheDesktopsLanguage_data()
{
    QTest::addColumn<QByteArray>("lang");
    // The test only asks whether this name is empty; the copied content is compared with the
    // German bytes it wrote itself.
    QTest::addColumn<QString>("seeded"); // empty: no language file
    QTest::newRow("German desktop") << QByteArray("de_DE.UTF-8") << u"Deutsch.gl"_s;
    QTest::newRow("French desktop: the program's own texts")
        << QByteArray("fr_FR.UTF-8") << QString();
    QTest::newRow("a language we do not ship") << QByteArray("eu_ES.UTF-8") << QString();
    QTest::newRow("no language") << QByteArray("C.UTF-8") << QString();
}

// The user's first start copies the desktop's language, once; later the user's choice stands.
void UserFilesTest::firstStartSpeaksTheDesktopsLanguage()
{
    QFETCH(QByteArray, lang);
    QFETCH(QString, seeded);
    QVERIFY(QDir(m_program->path()).mkdir(u"languages"_s));
    const QByteArray german = "[CAPTIONS]\r\n006=Start\r\n"_ba;
    writeBytes(m_program->filePath(u"languages/Deutsch.gl"_s), german);
    // LANG decides here because init() removed LANGUAGE, LC_ALL and LC_MESSAGES, which take
    // precedence over it.
    qputenv("LANG", lang);

    const UserFiles first = UserFiles::ownFolderFor(programFolder(), kId);
    QCOMPARE(first.languageFilePresent(), !seeded.isEmpty());
    if (!seeded.isEmpty()) {
        QCOMPARE(readBytes(first.languageFile()), german);
        QVERIFY(QFileInfo(first.languageFile()).isWritable());
        // Removed by the user, French it is from then on.
        QVERIFY(QFile::remove(first.languageFile()));
    }
    // The own folder exists by now, so no row may gain a language file, not even the German one
    // whose copy was just removed.
    const UserFiles again = UserFiles::ownFolderFor(programFolder(), kId);
    QVERIFY(!again.languageFilePresent());
}

QTEST_GUILESS_MAIN(UserFilesTest)
#include "tst_userfiles.moc"
