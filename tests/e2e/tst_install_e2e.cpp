// The installed metronome as ordinary users meet it: installed into a prefix by the build's own
// install rules, started as its menu entry starts it (the command on the PATH) from their home
// folder, each user's settings kept in a folder of their own, the installed files never changed.

#include "../support/desktopdriver.h"
#include "../support/externalprogram.h"
#include "files/settingsfile.h"
#include "screenreader.h"
#include "windowpoints.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What the window shows of its language: its title and the tempo display's name.
struct WindowLanguage
{
    QString title;
    QString tempoName;
};
const WindowLanguage kFrench{u"Métronome Kalvetro"_s,
                             u"Tempo - Cliquez sur les flèches ci-contre..."_s};
const WindowLanguage kGerman{u"Kalvetro Metronom"_s,
                             u"Tempo - Klicken Sie auf die Pfeile daneben..."_s};
const QString kId = QStringLiteral(METRONOME_APP_ID);
constexpr int kWindowTimeoutMs = 60000;
// The tempo arrows' upper half, in the window's client area.

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Every file and folder under `root`: its name, mode, owner, size, time and content.
QStringList snapshot(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info = {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        entries.append(
            u"%1 %2 %3 %4 %5 %6"_s.arg(path)
                .arg(info.st_mode, 0, 8)
                .arg(info.st_uid)
                .arg(info.st_size)
                .arg(info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec)
                .arg(QString::fromLatin1(
                    QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex())));
    }
    entries.sort();
    return entries;
}

// The id of an ordinary account of this system: the bus a screen reader uses lets in only users
// it can look up.
uint accountId(const char *name)
{
    const passwd *account = ::getpwnam(name);
    return account ? account->pw_uid : 0;
}

// A user of the desktop: their own home and runtime folders, and their desktop's language (the
// value of LANG). As root the program runs under the user's own id; otherwise all runs are this
// user's, each with a home of their own.
class DesktopUser
{
public:
    DesktopUser(uint id, const QString &locale)
        : m_id(::geteuid() == 0 ? id : ::geteuid())
        , m_locale(locale)
    {
        QDir().mkpath(runtimeFolder());
        QFile::setPermissions(runtimeFolder(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const QString &folder : {m_home.path(), runtimeFolder()})
            if (::chown(QFile::encodeName(folder).constData(), m_id, m_id) != 0)
                qWarning("cannot give %s to user %u", qPrintable(folder), m_id);
    }

    uint id() const { return m_id; }
    QString home() const { return m_home.path(); }
    QString runtimeFolder() const { return m_home.filePath(u"run"_s); }
    QString settingsFile() const { return home() + u"/.config/"_s + kId + u"/Config.ini"_s; }

    // Runs a menu entry's command line as this user, from their home folder, on the test's
    // desktop, with `binFolder` on the PATH before `commandsFolder`.
    void start(QProcess &process, const QString &commandLine, const QString &binFolder,
               const QString &commandsFolder) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PATH"_s, binFolder + u':' + commandsFolder);
        environment.insert(u"HOME"_s, home());
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtimeFolder());
        environment.remove(u"XDG_CONFIG_HOME"_s);
        environment.remove(u"QT_QPA_PLATFORM"_s);
        for (const QString &variable : {u"LANGUAGE"_s, u"LC_ALL"_s, u"LC_MESSAGES"_s})
            environment.remove(variable);
        environment.insert(u"LANG"_s, m_locale);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home());
        // The shell's exec keeps one process: the test waits for the program itself.
        const QStringList shell{u"/bin/sh"_s, u"-c"_s, u"exec "_s + commandLine};
        if (::geteuid() == 0)
            process.start(ExternalProgram::path(u"setpriv"_s),
                          QStringList{u"--reuid=%1"_s.arg(m_id), u"--regid=%1"_s.arg(m_id),
                                      u"--clear-groups"_s} +
                              shell);
        else
            process.start(shell.first(), shell.mid(1));
        process.waitForStarted();
    }

private:
    uint m_id;
    QString m_locale;
    QTemporaryDir m_home;
};

// Links in `folder` to every program on this test's PATH, first found first, each to the file
// itself: the test's own PATH folders may sit in a home that only its owner can enter (Debian 12
// makes new homes 0700), which the users the program runs as could then not search.
bool linkProgramsOnPath(const QString &folder)
{
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther))
        return false;
    const QStringList path = qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
    for (const QString &pathFolder : path) {
        const QFileInfoList programs =
            QDir(pathFolder).entryInfoList(QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
        for (const QFileInfo &program : programs) {
            const QString link = folder + u'/' + program.fileName();
            if (!QFileInfo::exists(link) && !program.canonicalFilePath().isEmpty())
                QFile::link(program.canonicalFilePath(), link);
        }
    }
    return true;
}

int storedTempo(const QString &settingsFile)
{
    return SettingsFile(settingsFile).load().tempo;
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void eachUserKeepsTheirOwnSettings();

private:
    // Starts the installed command as `user`, finds the window speaking `language`, reads the
    // tempo shown, optionally steps it up once, and closes the window. Returns the tempo shown at
    // start, or an empty string.
    QString runOnce(const DesktopUser &user, bool stepUp, const WindowLanguage &language = kFrench);

    QTemporaryDir m_prefix;
    QTemporaryDir m_commands; // the users' PATH
    QString m_windowClass;
};

void TestInstall::initTestCase()
{
    // Installed as an administrator would: by root, readable by everyone, writable by no one
    // else.
    QVERIFY(m_prefix.isValid());
    QVERIFY(m_commands.isValid());
    QVERIFY(linkProgramsOnPath(m_commands.path()));
    QVERIFY(QFile::setPermissions(
        m_prefix.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                             QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(qEnvironmentVariable("METRONOME_CMAKE"),
                  {u"--install"_s, qEnvironmentVariable("METRONOME_BUILD_DIR"), u"--prefix"_s,
                   m_prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    if (::geteuid() != 0) {
        // Nothing else stops this user writing in a folder of their own.
        const QString program = m_prefix.path() + u"/libexec/metronome"_s;
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner |
                                                   QFile::ReadGroup | QFile::ExeGroup |
                                                   QFile::ReadOther | QFile::ExeOther));
    }
}

QString TestInstall::runOnce(const DesktopUser &user, bool stepUp, const WindowLanguage &language)
{
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Started as the menu entry starts it.
    const QSettings entry(m_prefix.path() + u"/share/applications/"_s + kId + u".desktop"_s,
                          QSettings::IniFormat);
    user.start(program, entry.value(u"Desktop Entry/Exec"_s).toString(),
               m_prefix.path() + u"/bin"_s, m_commands.path());
    const auto stopAtEnd = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });
    const QString window = DesktopDriver::waitForWindow(language.title, kWindowTimeoutMs);
    if (window.isEmpty()) {
        qWarning("no window titled \"%s\" appeared", qPrintable(language.title));
        return {};
    }
    const QString &tempoName = language.tempoName;
    const auto tempoShown = [&tempoName](const ScreenReader::Tree &tree) {
        return ScreenReader::find(tree, u"text"_s, tempoName).value(0).text;
    };
    const QString shown = tempoShown(ScreenReader::waitFor(
        [&](const ScreenReader::Tree &tree) { return !tempoShown(tree).isEmpty(); }));

    // Docks match the window to its menu entry by its class.
    m_windowClass = DesktopDriver::property(window, u"WM_CLASS"_s).section(u'=', 1).trimmed();

    if (stepUp) {
        const QString expected = QString::number(shown.toInt() + 1).rightJustified(3, u'0');
        DesktopDriver::click(window, WindowPoints::kTempoUp);
        ScreenReader::waitFor(
            [&](const ScreenReader::Tree &tree) { return tempoShown(tree) == expected; });
    }
    DesktopDriver::closeWindow(window);
    if (!program.waitForFinished(30000) || program.exitCode() != 0)
        return {};
    return shown;
}

void TestInstall::eachUserKeepsTheirOwnSettings()
{
    const QStringList installed = snapshot(m_prefix.path());
    const int shipped = storedTempo(m_prefix.path() + u"/libexec/metronome/Config.ini"_s);
    QVERIFY(shipped > 0);

    // The first start gives the user the shipped settings; a change comes back next time.
    const uint firstId = accountId("nobody"), secondId = accountId("games");
    if (::geteuid() == 0 && (firstId == 0 || secondId == 0))
        QSKIP("needs the accounts nobody and games");
    const DesktopUser first(firstId, u"C.UTF-8"_s);
    QCOMPARE(runOnce(first, true), QString::number(shipped));
    QCOMPARE(storedTempo(first.settingsFile()), shipped + 1);
    QCOMPARE(runOnce(first, false), QString::number(shipped + 1));

    // Their folder is theirs alone.
    struct stat folder = {};
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(first.settingsFile()).path()).constData(), &folder),
             0);
    QCOMPARE(folder.st_uid, first.id());
    QCOMPARE(folder.st_mode & 0777, 0700u);

    // Another user, on a German desktop, starts from the shipped settings in German, and keeps
    // theirs apart.
    const DesktopUser second(secondId, u"de_DE.UTF-8"_s);
    QCOMPARE(runOnce(second, true, kGerman), QString::number(shipped));
    QCOMPARE(storedTempo(second.settingsFile()), shipped + 1);
    QCOMPARE(runOnce(second, true, kGerman), QString::number(shipped + 1));
    QCOMPARE(storedTempo(second.settingsFile()), shipped + 2);
    QCOMPARE(storedTempo(first.settingsFile()), shipped + 1);

    QCOMPARE(snapshot(m_prefix.path()), installed);

    const QSettings entry(m_prefix.path() + u"/share/applications/"_s + kId + u".desktop"_s,
                          QSettings::IniFormat);
    const QString windowClass = entry.value(u"Desktop Entry/StartupWMClass"_s).toString();
    QVERIFY(!windowClass.isEmpty());
    QCOMPARE(m_windowClass, u"\"%1\", \"%1\""_s.arg(windowClass));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install_e2e.moc"
