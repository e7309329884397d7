// The hold timer: periodic once enabled, undisturbed by enabling it again or by its own interval,
// restarted by a new interval, silent when disabled.

#include "metronome/windowtimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class TestWindowTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ticksEveryIntervalOnceEnabled();
    void enablingAgainOrTheSameIntervalDisturbsNothing();
    void newIntervalCountsFromTheChange();
    void disabledTimerIsSilentAndKeepsItsInterval();
};

void TestWindowTimer::ticksEveryIntervalOnceEnabled()
{
    WindowTimer timer;
    timer.setInterval(40);
    QSignalSpy ticks(&timer, &WindowTimer::timeout);
    QElapsedTimer since;
    since.start();
    timer.setEnabled(true);
    QTRY_VERIFY(ticks.count() >= 3);
    QVERIFY(timer.isEnabled());
    // Not before three intervals have passed (a loaded machine may make them later).
    QVERIFY2(since.elapsed() >= 3 * 40 - 5, qPrintable(QString::number(since.elapsed())));
}

void TestWindowTimer::enablingAgainOrTheSameIntervalDisturbsNothing()
{
    WindowTimer timer;
    timer.setInterval(300);
    QSignalSpy ticks(&timer, &WindowTimer::timeout);
    timer.setEnabled(true);
    QTest::qWait(200);
    const int before = timer.remainingTime();
    timer.setEnabled(true);
    timer.setInterval(300);
    // The first tick one interval after the first enabling, not after the second: the timer's
    // own count goes on, where a restarted one would have some 300 ms left again. (Both readings
    // are the timer's own: a pause of this thread between them only makes the second smaller.)
    const int remaining = timer.remainingTime();
    QVERIFY2(remaining <= before,
             qPrintable(QStringLiteral("%1 ms left, %2 before").arg(remaining).arg(before)));
    QTRY_COMPARE(ticks.count(), 1);
}

void TestWindowTimer::newIntervalCountsFromTheChange()
{
    WindowTimer timer;
    timer.setInterval(200);
    QSignalSpy ticks(&timer, &WindowTimer::timeout);
    timer.setEnabled(true);
    QTest::qWait(150);
    QElapsedTimer since;
    since.start();
    timer.setInterval(250);
    // A tick of the old interval may have come first, where this thread was held up meanwhile.
    const qsizetype before = ticks.count();
    QTRY_COMPARE(ticks.count(), before + 1);
    // The part of the old interval already elapsed is lost.
    QVERIFY2(since.elapsed() >= 245, qPrintable(QString::number(since.elapsed())));
    QCOMPARE(timer.interval(), 250);
}

void TestWindowTimer::disabledTimerIsSilentAndKeepsItsInterval()
{
    WindowTimer timer;
    QSignalSpy ticks(&timer, &WindowTimer::timeout);
    timer.setInterval(10);
    QTest::qWait(50);
    QCOMPARE(ticks.count(), 0);
    timer.setEnabled(true);
    QTRY_VERIFY(ticks.count() >= 1);
    timer.setEnabled(false);
    const qsizetype seen = ticks.count();
    QTest::qWait(50);
    QCOMPARE(ticks.count(), seen);
    QCOMPARE(timer.interval(), 10);
    timer.setInterval(0);
    QCOMPARE(timer.interval(), 1);
}

QTEST_GUILESS_MAIN(TestWindowTimer)
#include "tst_windowtimer.moc"
