// The termination signals: each reaches the event loop as received(), and from the first on all
// three take their default action again, so that a second one ends the program at once.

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
    void secondSignalEndsTheProgram();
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
    for (const int each : TerminationSignals::kSignals)
        QVERIFY2(takesDefaultAction(each), qPrintable(QString::number(each)));
}

// In a child process: the first SIGTERM is caught, the second ends it by the signal itself.
void TerminationSignalsTest::secondSignalEndsTheProgram()
{
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        TerminationSignals watch;
        raise(SIGTERM);
        raise(SIGINT);
        _exit(0); // not reached when the second signal ends the process
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), "the second signal did not end the process");
    QCOMPARE(WTERMSIG(status), SIGINT);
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
