// The end of a session as the real program meets it: the signals that end programs (a logout or
// shutdown, a terminal closed, Ctrl+C) and an X session manager's requests to save and to quit.
// Each keeps the setting the user just changed, ends the program as its close button does and
// never waits for a click on a message box.

#include "../support/desktopdriver.h"
#include "../support/externalprogram.h"
#include "../support/testkit.h"
#include "../support/testsoundserver.h"
#include "screenreader.h"
#include "windowpoints.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kTitle = u"Métronome Kalvetro"_s;
const QString kTempoName = u"Tempo - Cliquez sur les flèches ci-contre..."_s;
constexpr int kWindowTimeoutMs = 60000;
// A session that ends waits a few seconds for its programs, no more.
constexpr qint64 kEndWithinMs = 5000;
// Serves as both user and group id when the test runs as root and has to give up its rights.
constexpr uid_t kNobody = 65534;

// A file that cannot be opened gives a marker text, so it is not mistaken for an empty file in the
// comparisons.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// What keeps the program from saving its settings.
enum class Refusal
{
    None,
    ReadOnly,      // Config.ini may be read, not written
    FileSizeLimit, // the process may write no byte (ulimit -f 0)
};

// The program from a private folder, its settings file holding tempo 150, started as the user
// or, for a settings file nobody may write, as an ordinary user who can only read it (root may
// write anything).
class SessionRun
{
public:
    explicit SessionRun(Refusal refusal = Refusal::None)
        : m_refusal(refusal)
    {}
    ~SessionRun()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished();
        }
    }
    Q_DISABLE_COPY(SessionRun)

    QString settings() const { return m_folder.file(u"Config.ini"_s); }
    QProcess &program() { return m_program; }
    QString window() const { return m_window; }

    // Starts the program with `environment` added and waits until a screen reader can read it.
    bool start(const QProcessEnvironment &added = {})
    {
        TestKit::writeFile(settings(), "[METRONOME]\r\nLeTempo=150\r\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
        environment.remove(u"QT_QPA_PLATFORM"_s);
        environment.insert(added);
        m_program.setProcessEnvironment(environment);
        m_program.setWorkingDirectory(m_folder.path());
        const QString path = m_folder.file(u"metronome"_s);
        if (m_refusal == Refusal::FileSizeLimit) {
            m_program.setChildProcessModifier([] {
                const rlimit none{0, 0};
                setrlimit(RLIMIT_FSIZE, &none);
            });
        }
        if (m_refusal == Refusal::ReadOnly) {
            if (!QFile::setPermissions(settings(),
                                       QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther))
                return false;
            if (::getuid() == 0) {
                const QByteArray folder = QFile::encodeName(m_folder.path());
                const QByteArray runtime = QFile::encodeName(m_runtime.path());
                if (::chown(folder.constData(), kNobody, kNobody) != 0 ||
                    ::chown(runtime.constData(), kNobody, kNobody) != 0)
                    return false;
                m_program.start(ExternalProgram::path(u"setpriv"_s),
                                {u"--reuid=%1"_s.arg(kNobody), u"--regid=%1"_s.arg(kNobody),
                                 u"--clear-groups"_s, path});
            } else {
                m_program.start(path, {});
            }
        } else {
            m_program.start(path, {});
        }
        if (!m_program.waitForStarted())
            return false;
        m_window = DesktopDriver::waitForWindow(kTitle, kWindowTimeoutMs);
        return !m_window.isEmpty() && !tempoShown().isEmpty();
    }

    // The tempo display as a screen reader reads it.
    QString tempoShown() const
    {
        const auto tree = ScreenReader::waitFor([](const ScreenReader::Tree &read) {
            return !ScreenReader::find(read, u"text"_s, kTempoName).isEmpty();
        });
        // value(0) gives an empty entry when nothing was found, so a missing display reads as an
        // empty string, which start() takes as failure.
        return ScreenReader::find(tree, u"text"_s, kTempoName).value(0).text;
    }

    // One click on the tempo's up arrow; true once the window shows 151.
    bool raiseTempo()
    {
        DesktopDriver::click(m_window, WindowPoints::kTempoUp);
        const auto tree = ScreenReader::waitFor([](const ScreenReader::Tree &read) {
            return ScreenReader::find(read, u"text"_s, kTempoName).value(0).text == u"151"_s;
        });
        return ScreenReader::find(tree, u"text"_s, kTempoName).value(0).text == u"151"_s;
    }

    // Reads the file itself, not the window, so it tells what was really saved; an absent key
    // gives an empty string.
    QString storedTempo() const
    {
        return QSettings(settings(), QSettings::IniFormat).value(u"METRONOME/LeTempo"_s).toString();
    }

    // Waits for the program's end; the time it took, or -1 if it did not end in time.
    qint64 waitForEnd()
    {
        // The time counts from this call, so call it right after the event to be measured, and
        // once per run: waitForFinished() also returns false for a process already seen to finish.
        // The 30 s limit lies well above kEndWithinMs, so an end after 7 s is logged as 7000 and
        // then rejected, while a hang gives -1.
        QElapsedTimer timer;
        timer.start();
        return m_program.waitForFinished(30000) ? timer.elapsed() : -1;
    }

private:
    Refusal m_refusal;
    // Both folders are declared before m_program and so are removed after it is destroyed.
    ProgramFolder m_folder;
    QTemporaryDir m_runtime;
    QProcess m_program;
    QString m_window;
};

// The test session manager (tests/support/sessionmanager.cpp), one client at a time.
class SessionManager
{
public:
    ~SessionManager()
    {
        // The end of its input comes first, with 5 s to finish by itself; kill() is the fallback.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Starts it; the value of SESSION_MANAGER that leads to it.
    QString start()
    {
        m_process.start(QStringLiteral(METRONOME_SESSION_MANAGER), {});
        if (!m_process.waitForStarted())
            return {};
        const QByteArray line = nextLine();
        // The prefix is 10 characters long, so mid(10) leaves the address alone. Any other line,
        // or none, gives the empty string that the caller treats as a failed start.
        return line.startsWith("listening ") ? QString::fromUtf8(line.mid(10)) : QString();
    }
    // The bytes are only queued here; the waitFor() that follows also sends them while it waits
    // for the answer.
    void send(const QByteArray &command) { m_process.write(command + '\n'); }
    // Waits for the line that tells `event`, skipping others.
    bool waitFor(const QByteArray &event)
    {
        // One limit of 20 s for all lines together. Skipped lines are used up, so events must be
        // awaited in the order they are told.
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (nextLine(deadline) == event)
                return true;
        }
        return false;
    }

private:
    QByteArray nextLine(QDeadlineTimer deadline = QDeadlineTimer(20000))
    {
        // A line already received is returned at once, even if the process has ended since. If the
        // deadline runs out between the check and the wait, the remaining time is 0 and the floor
        // makes it a wait of 1 ms.
        while (!m_process.canReadLine() && !deadline.hasExpired() &&
               m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(
                static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
        return m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray();
    }

    QProcess m_process;
};

// The threads of a running process, by name, whose signal mask lets through any of the
// termination signals.
QStringList threadsTakingTerminationSignals(qint64 pid)
{
    constexpr quint64 kTermination =
        1ULL << (SIGTERM - 1) | 1ULL << (SIGHUP - 1) | 1ULL << (SIGINT - 1);
    QStringList taking;
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = contentOf(tasks.filePath(task + u"/status"_s));
        QByteArray name;
        quint64 blocked = 0;
        for (const QByteArray &line : status.split('\n')) {
            if (line.startsWith("Name:"))
                name = line.mid(5).trimmed();
            else if (line.startsWith("SigBlk:"))
                blocked = line.mid(7).trimmed().toULongLong(nullptr, 16);
        }
        if ((blocked & kTermination) != kTermination)
            taking << u"%1 (%2)"_s.arg(task, QString::fromUtf8(name));
    }
    return taking;
}

} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalClosesTheWindow_data();
    void signalClosesTheWindow();
    void sessionManagerRequest_data();
    void sessionManagerRequest();
    void everyThreadLeavesTheSignalsToTheWatch();
};

void TestSession::signalClosesTheWindow_data()
{
    QTest::addColumn<QList<int>>("signalNumbers"); // sent back to back
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<bool>("messageOpen");
    const auto none = Refusal::None;
    QTest::newRow("SIGTERM: the session or the system stops") << QList{SIGTERM} << none << false;
    QTest::newRow("SIGHUP: the terminal is closed") << QList{SIGHUP} << none << false;
    QTest::newRow("SIGINT: Ctrl+C in the terminal") << QList{SIGINT} << none << false;
    // systemd stops a session's scope with SIGTERM, then SIGHUP where the scope asks for it.
    QTest::newRow("SIGTERM and SIGHUP: systemd ends the session")
        << QList{SIGTERM, SIGHUP} << none << false;
    QTest::newRow("SIGHUP and SIGTERM") << QList{SIGHUP, SIGTERM} << none << false;
    QTest::newRow("SIGTERM twice") << QList{SIGTERM, SIGTERM} << none << false;
    QTest::newRow("SIGTERM with the information message open") << QList{SIGTERM} << none << true;
    QTest::newRow("SIGTERM, Config.ini read-only: reported on stderr")
        << QList{SIGTERM} << Refusal::ReadOnly << false;
    QTest::newRow("SIGTERM, no byte may be written (ulimit -f 0): reported on stderr")
        << QList{SIGTERM} << Refusal::FileSizeLimit << false;
}

void TestSession::signalClosesTheWindow()
{
    QFETCH(QList<int>, signalNumbers);
    QFETCH(Refusal, refusal);
    QFETCH(bool, messageOpen);
    SessionRun run(refusal);
    QVERIFY2(run.start(), "the window did not appear or could not be read");
    QVERIFY2(run.raiseTempo(), "the up arrow did not raise the tempo");
    const QByteArray before = contentOf(run.settings());
    if (messageOpen) {
        DesktopDriver::click(run.window(), WindowPoints::kInformation);
        QVERIFY2(!DesktopDriver::waitForWindow(u"Information"_s, kWindowTimeoutMs).isEmpty(),
                 "no information message");
    }

    const auto pid = static_cast<pid_t>(run.program().processId());
    for (const int signalNumber : signalNumbers)
        QVERIFY(::kill(pid, signalNumber) == 0);
    const qint64 endMs = run.waitForEnd();
    qInfo("ended %lld ms after the signal", endMs);
    QVERIFY2(endMs >= 0 && endMs <= kEndWithinMs, "the program did not end in time");
    const QString errors = QString::fromLocal8Bit(run.program().readAllStandardError());
    QVERIFY2(run.program().exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QCOMPARE(run.program().exitCode(), 0);
    if (refusal == Refusal::None) {
        QCOMPARE(run.storedTempo(), u"151"_s);
    } else {
        QCOMPARE(contentOf(run.settings()), before);
        const QString reported = u"metronome: Impossible d'écrire dans %1."_s.arg(
            QFileInfo(run.settings()).canonicalFilePath());
        QVERIFY2(errors.contains(reported), qPrintable(errors));
        // Nothing is left beside it.
        QCOMPARE(QDir(QFileInfo(run.settings()).path()).entryList({u"Config.ini*"_s}, QDir::Files),
                 QStringList{u"Config.ini"_s});
    }
}

void TestSession::sessionManagerRequest_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<Refusal>("refusal");
    QTest::newRow("save: kept, the program goes on") << QByteArray("save") << Refusal::None;
    QTest::newRow("logout: kept, the program ends") << QByteArray("logout") << Refusal::None;
    QTest::newRow("logout, Config.ini read-only: reported on stderr")
        << QByteArray("logout") << Refusal::ReadOnly;
}

void TestSession::sessionManagerRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(Refusal, refusal);
    SessionManager manager;
    const QString address = manager.start();
    QVERIFY2(!address.isEmpty(), "the session manager did not start");
    SessionRun run(refusal);
    QProcessEnvironment session;
    session.insert(u"SESSION_MANAGER"_s, address);
    QVERIFY2(run.start(session), "the window did not appear or could not be read");
    QVERIFY2(manager.waitFor("registered"), "the program did not join the session");
    QVERIFY2(manager.waitFor("save-done"), "the program did not answer the first save");
    // Joining the session saved nothing.
    QCOMPARE(contentOf(run.settings()), QByteArray("[METRONOME]\r\nLeTempo=150\r\n"));
    QVERIFY2(run.raiseTempo(), "the up arrow did not raise the tempo");
    const QByteArray before = contentOf(run.settings());

    manager.send(request);
    QVERIFY2(manager.waitFor("save-done"), "the program did not answer the request");
    if (request == "save") {
        QCOMPARE(run.storedTempo(), u"151"_s);
        QCOMPARE(run.program().state(), QProcess::Running);
        return;
    }
    const qint64 endMs = run.waitForEnd();
    qInfo("ended %lld ms after the session manager's save", endMs);
    QVERIFY2(endMs >= 0 && endMs <= kEndWithinMs, "the program did not end in time");
    QCOMPARE(run.program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.program().exitCode(), 0);
    QVERIFY2(manager.waitFor("closed"), "the program did not leave the session");
    if (refusal != Refusal::None) {
        QCOMPARE(contentOf(run.settings()), before);
        const QString errors = QString::fromLocal8Bit(run.program().readAllStandardError());
        QVERIFY2(errors.contains(u"Impossible d'écrire dans"_s), qPrintable(errors));
    } else {
        QCOMPARE(run.storedTempo(), u"151"_s);
    }
}

// A signal sent to the process goes to any thread that does not block it. With the beat playing,
// every thread there is (Qt's, the sound server's client's, the sound thread) blocks the
// termination signals, so that only the watch's own thread takes them; then SIGTERM and SIGHUP at
// once close the window and save.
void TestSession::everyThreadLeavesTheSignalsToTheWatch()
{
    QVERIFY(TestSoundServer::isThere());
    SessionRun run;
    QVERIFY2(run.start(), "the window did not appear or could not be read");
    QVERIFY2(run.raiseTempo(), "the up arrow did not raise the tempo");
    QVERIFY(ScreenReader::act(u"push button"_s, u"Démarrer"_s, u"Press"_s));
    const qint64 pid = run.program().processId();
    const QString stream = u"application.process.id = \"%1\""_s.arg(pid);
    QTRY_VERIFY_WITH_TIMEOUT(TestSoundServer::sinkInput(stream).contains(u"Corked: no"_s), 20000);

    const QStringList taking = threadsTakingTerminationSignals(pid);
    QVERIFY2(taking.isEmpty(), qPrintable(taking.join(u", "_s)));
    QVERIFY(QDir(u"/proc/%1/task"_s.arg(pid)).count() > 4); // Qt's, the sound layer's, the watch's

    QVERIFY(::kill(static_cast<pid_t>(pid), SIGTERM) == 0);
    QVERIFY(::kill(static_cast<pid_t>(pid), SIGHUP) == 0);
    QVERIFY2(run.waitForEnd() >= 0, "the program did not end");
    QCOMPARE(run.program().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.program().exitCode(), 0);
    QCOMPARE(run.storedTempo(), u"151"_s);
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session_e2e.moc"
