// The termination signals: the first reaches the event loop as received(); a second at once is
// part of the same request, and a third, or one that comes a second or more after the first,
// ends the program at once.

#include "app/terminationsignals.h"

#include <QSignalSpy>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

class TerminationSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void signalReachesTheEventLoop_data();
    void signalReachesTheEventLoop();
    void laterSignal_data();
    void laterSignal();
    void oneWatcherAtATime();
};

namespace {
bool takesDefaultAction(int number)
{
    struct sigaction current = {};
    return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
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
    TerminationSignals watch;
    QVERIFY(watch.isWatching());
    QSignalSpy received(&watch, &TerminationSignals::received);
    for (const int each : TerminationSignals::kSignals)
        QVERIFY(!takesDefaultAction(each));

    QVERIFY(raise(number) == 0);
    // Nothing is done in the handler: the signal arrives through the event loop.
    QCOMPARE(received.count(), 0);
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toInt(), number);
    // A second one at once is the same request: nothing more arrives, and the program goes on.
    QVERIFY(raise(SIGHUP) == 0);
    QTest::qWait(50);
    QCOMPARE(received.count(), 1);
}

void TerminationSignalsTest::laterSignal_data()
{
    QTest::addColumn<QList<int>>("signalNumbers"); // raised one after the other
    QTest::addColumn<int>("secondsBeforeTheLast");
    QTest::addColumn<int>("endingSignal"); // 0: the program goes on
    QTest::newRow("SIGTERM, SIGHUP at once: one request") << QList{SIGTERM, SIGHUP} << 0 << 0;
    QTest::newRow("SIGTERM twice at once: one request") << QList{SIGTERM, SIGTERM} << 0 << 0;
    QTest::newRow("a third ends it") << QList{SIGTERM, SIGHUP, SIGINT} << 0 << SIGINT;
    QTest::newRow("one after the close's grace ends it") << QList{SIGTERM, SIGINT} << 2 << SIGINT;
}

// In a child process, which the signals may end.
void TerminationSignalsTest::laterSignal()
{
    QFETCH(QList<int>, signalNumbers);
    QFETCH(int, secondsBeforeTheLast);
    QFETCH(int, endingSignal);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        TerminationSignals watch;
        for (qsizetype i = 0; i < signalNumbers.size(); ++i) {
            if (i == signalNumbers.size() - 1)
                sleep(static_cast<unsigned>(secondsBeforeTheLast));
            raise(signalNumbers[i]);
        }
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    if (endingSignal == 0) {
        QVERIFY2(WIFEXITED(status), "a signal ended the process");
    } else {
        QVERIFY2(WIFSIGNALED(status), "the signal did not end the process");
        QCOMPARE(WTERMSIG(status), endingSignal);
    }
}

void TerminationSignalsTest::oneWatcherAtATime()
{
    {
        TerminationSignals first;
        QVERIFY(first.isWatching());
        const TerminationSignals second;
        QVERIFY(!second.isWatching());
    }
    for (const int each : TerminationSignals::kSignals)
        QVERIFY(takesDefaultAction(each));
    // Once the first is gone, another may watch.
    const TerminationSignals again;
    QVERIFY(again.isWatching());
}

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "tst_terminationsignals.moc"
