// The termination signals: the first reaches the event loop as received(); a second at once is
// part of the same request, and a third, or one that comes a second or more after the first,
// ends the program at once. Signals sent to the process, as a session, kill or a terminal send
// them, whatever threads it has.

#include "app/terminationsignals.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstring>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TerminationSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void signalReachesTheEventLoop_data();
    void signalReachesTheEventLoop();
    void laterSignal_data();
    void laterSignal();
    void signalsAtOnceBesideOtherThreads_data();
    void signalsAtOnceBesideOtherThreads();
    void oneWatcherAtATime();
};

namespace {

bool takesDefaultAction(int number)
{
    struct sigaction current = {};
    return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
}

bool blockedHere(int number)
{
    sigset_t mask;
    return pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0 && sigismember(&mask, number) == 1;
}

// Whether any termination signal sent to this process waits to be read.
bool terminationSignalPending()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("ShdPnd:"))
            continue;
        const quint64 pending = line.mid(7).trimmed().toULongLong(nullptr, 16);
        for (const int number : TerminationSignals::kSignals) {
            if ((pending >> (number - 1) & 1U) != 0)
                return true;
        }
    }
    return false;
}

// How a run of the signal target ended, in words for a failure message.
QString endOf(QProcess &target)
{
    if (target.exitStatus() == QProcess::CrashExit)
        return u"ended by a signal"_s;
    return u"exit %1, %2"_s.arg(target.exitCode())
        .arg(QString::fromLocal8Bit(target.readAllStandardOutput().trimmed()));
}

} // namespace

void TerminationSignalsTest::signalReachesTheEventLoop_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

void TerminationSignalsTest::signalReachesTheEventLoop()
{
    QFETCH(int, number);
    {
        TerminationSignals watch;
        QVERIFY(watch.isWatching());
        watch.forwardToEventLoop();
        QSignalSpy received(&watch, &TerminationSignals::received);
        for (const int each : TerminationSignals::kSignals) {
            QVERIFY(blockedHere(each));
            QVERIFY(!takesDefaultAction(each));
        }

        QVERIFY(kill(getpid(), number) == 0);
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toInt(), number);
        // A second one at once is the same request: nothing more arrives, and the program goes
        // on.
        QVERIFY(kill(getpid(), SIGHUP) == 0);
        QTRY_VERIFY(!terminationSignalPending());
        QTest::qWait(50);
        QCOMPARE(received.count(), 1);
    }
    // A request came: after the watch the signals wait, blocked, for the program's end.
    for (const int each : TerminationSignals::kSignals) {
        QVERIFY(blockedHere(each));
        QVERIFY(takesDefaultAction(each));
    }
    const sigset_t set = TerminationSignals::signalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void TerminationSignalsTest::laterSignal_data()
{
    QTest::addColumn<bool>("forwarded");           // whether anyone waits for the request yet
    QTest::addColumn<QList<int>>("signalNumbers"); // sent one after the other
    QTest::addColumn<int>("secondsBeforeTheLast");
    // Any of these may end it, none: the program goes on. Signals that wait together are read
    // lowest number first, so three at once end it by whichever is read third.
    QTest::addColumn<QList<int>>("endingSignals");
    QTest::newRow("SIGTERM, SIGHUP at once: one request")
        << true << QList{SIGTERM, SIGHUP} << 0 << QList<int>{};
    QTest::newRow("SIGTERM twice at once: one request")
        << true << QList{SIGTERM, SIGTERM} << 0 << QList<int>{};
    QTest::newRow("a third ends it")
        << true << QList{SIGTERM, SIGHUP, SIGINT} << 0 << QList{SIGTERM, SIGHUP, SIGINT};
    QTest::newRow("one after the close's grace ends it")
        << true << QList{SIGTERM, SIGINT} << 2 << QList{SIGINT};
    QTest::newRow("before anyone waits for it, the first ends it")
        << false << QList{SIGHUP} << 0 << QList{SIGHUP};
}

// In a child process, which the signals may end. It waits until the signals have been read and
// acted on, and for an ending signal until the end.
void TerminationSignalsTest::laterSignal()
{
    QFETCH(bool, forwarded);
    QFETCH(QList<int>, signalNumbers);
    QFETCH(int, secondsBeforeTheLast);
    QFETCH(QList<int>, endingSignals);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        TerminationSignals watch;
        if (forwarded)
            watch.forwardToEventLoop();
        for (qsizetype i = 0; i < signalNumbers.size(); ++i) {
            if (i == signalNumbers.size() - 1)
                sleep(static_cast<unsigned>(secondsBeforeTheLast));
            kill(getpid(), signalNumbers[i]);
        }
        while (terminationSignalPending())
            usleep(1000);
        usleep(endingSignals.isEmpty() ? 200'000 : 20'000'000);
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    if (endingSignals.isEmpty()) {
        QVERIFY2(WIFEXITED(status), "a signal ended the process");
    } else {
        QVERIFY2(WIFSIGNALED(status), "the signal did not end the process");
        QVERIFY2(endingSignals.contains(WTERMSIG(status)), strsignal(WTERMSIG(status)));
    }
}

void TerminationSignalsTest::signalsAtOnceBesideOtherThreads_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("SIGTERM and SIGHUP: systemd ends the session") << SIGTERM << SIGHUP;
    QTest::newRow("SIGHUP and SIGTERM") << SIGHUP << SIGTERM;
}

// Two signals sent back to back to a program with busy and waiting threads beside its event loop
// (tests/app/signaltarget.cpp), many times over: each run is one request to close, and the
// program ends by itself with status 0, never by a signal.
void TerminationSignalsTest::signalsAtOnceBesideOtherThreads()
{
    QFETCH(int, first);
    QFETCH(int, second);
    constexpr int kRuns = 100;
    QStringList failures;
    for (int run = 0; run < kRuns; ++run) {
        QProcess target;
        target.start(QStringLiteral(METRONOME_SIGNAL_TARGET), {});
        QVERIFY(target.waitForStarted());
        while (!target.canReadLine() && target.waitForReadyRead(20000)) {
        }
        QCOMPARE(target.readLine(), QByteArray("ready\n"));
        // Now and then a little later, once the event loop runs.
        if (run % 2 == 1)
            QThread::usleep(QRandomGenerator::global()->bounded(2000));
        const auto pid = static_cast<pid_t>(target.processId());
        QVERIFY(kill(pid, first) == 0);
        QVERIFY(kill(pid, second) == 0);
        QVERIFY(target.waitForFinished(20000));
        if (target.exitStatus() != QProcess::NormalExit || target.exitCode() != 0)
            failures << u"run %1: %2"_s.arg(run).arg(endOf(target));
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"; "_s)));
}

void TerminationSignalsTest::oneWatcherAtATime()
{
    {
        TerminationSignals first;
        QVERIFY(first.isWatching());
        const TerminationSignals second;
        QVERIFY(!second.isWatching());
    }
    // No request came: the signals are as before the watch.
    for (const int each : TerminationSignals::kSignals) {
        QVERIFY(takesDefaultAction(each));
        QVERIFY(!blockedHere(each));
    }
    // Once the first is gone, another may watch.
    const TerminationSignals again;
    QVERIFY(again.isWatching());
}

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "tst_terminationsignals.moc"
