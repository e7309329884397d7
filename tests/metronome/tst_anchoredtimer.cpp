/*
 * Checks a repeating timer against a running clock: when its ticks fall due, what restarts its
 * period and what becomes of ticks the event loop was too busy to deliver. Each test sets up its
 * own clock and timer, then has collect() run the event loop and record the ticks. The checks rest
 * mainly on due times, which lie on the timer's grid, because the moment a tick is handled shifts
 * with the load of the machine.
 */
#include "metronome/anchoredtimer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr qint64 framesPerMs = kFramesPerMs;

// One timeout, in frames of the clock: when it was planned, and what the clock read when the slot
// ran.
struct Tick
{
    qint64 due = 0;
    qint64 handled = 0;
};

} // namespace

class TestAnchoredTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstTickOneIntervalAfterEnabling();
    void ticksStayOnTheGrid();
    void unchangedIntervalOrEnableDisturbsNothing();
    void changedIntervalRestartsFromTheChange();
    void lateTicksAreNotMadeUp();
    void disabledTimerIsSilentAndRemembersInterval();

private:
    // Collects `count` ticks into `ticks`; false when the timer stopped short of them.
    [[nodiscard]] bool collect(QList<Tick> &ticks, AnchoredTimer &timer, const MediaClock &clock,
                               int count, const std::function<void(int)> &onTick = {});
};

bool TestAnchoredTimer::collect(QList<Tick> &ticks, AnchoredTimer &timer, const MediaClock &clock,
                                int count, const std::function<void(int)> &onTick)
{
    ticks.clear();
    // onTick gets the tick's number counted from 1 and runs inside the timeout signal, so a test
    // can change the timer in the middle of a tick. Tick n is ticks[n - 1].
    const auto connection = connect(&timer, &AnchoredTimer::timeout, this, [&] {
        ticks.append({timer.dueTime(), clock.now()});
        if (onTick)
            onTick(static_cast<int>(ticks.size()));
    });
    QDeadlineTimer deadline(10000);
    while (ticks.size() < count && !deadline.hasExpired())
        QTest::qWait(5);
    // The lambda refers to this call's arguments, and the timer is still enabled, so the
    // connection has to go before the function returns.
    disconnect(connection);
    return ticks.size() >= count;
}

void TestAnchoredTimer::firstTickOneIntervalAfterEnabling()
{
    SteadyClock clock;
    AnchoredTimer timer(clock);
    timer.setInterval(60);
    const qint64 enabled = clock.now();
    timer.setEnabled(true);
    QList<Tick> ticks;
    QVERIFY2(collect(ticks, timer, clock, 1), "the timer stopped ticking");
    QVERIFY(qAbs(ticks[0].due - (enabled + 60 * framesPerMs)) <= framesPerMs);
    // A tick may be handled up to 1 ms early; there is no upper limit, since a busy machine can
    // deliver it late.
    QVERIFY(ticks[0].handled >= ticks[0].due - framesPerMs);
}

void TestAnchoredTimer::ticksStayOnTheGrid()
{
    SteadyClock clock;
    AnchoredTimer timer(clock);
    timer.setInterval(23);
    timer.setEnabled(true);
    QList<Tick> ticks;
    QVERIFY2(collect(ticks, timer, clock, 12), "the timer stopped ticking");
    // Every tick on the grid of the first: a loaded machine may skip some, never shift one.
    for (qsizetype i = 1; i < ticks.size(); ++i) {
        // With 23 ms, steps of 23, 46 or 69 ms pass, while 30 ms or a repeated due time fails.
        const qint64 step = ticks[i].due - ticks[i - 1].due;
        QVERIFY2(step > 0 && step % (23 * framesPerMs) == 0, qPrintable(QString::number(step)));
    }
}

void TestAnchoredTimer::unchangedIntervalOrEnableDisturbsNothing()
{
    SteadyClock clock;
    AnchoredTimer timer(clock);
    timer.setInterval(120);
    timer.setEnabled(true);
    QList<Tick> ticks;
    const bool collected = collect(ticks, timer, clock, 6, [&](int n) {
        if (n == 3) {
            timer.setInterval(120);
            timer.setEnabled(true);
        }
    });
    QVERIFY2(collected, "the timer stopped ticking");
    // A restart at tick 3 would count from the moment of the call, slightly after the due time,
    // and stretch the next step beyond 120 ms. Here a skipped tick fails too.
    for (qsizetype i = 1; i < ticks.size(); ++i)
        QCOMPARE(ticks[i].due - ticks[i - 1].due, 120 * framesPerMs);
}

void TestAnchoredTimer::changedIntervalRestartsFromTheChange()
{
    SteadyClock clock;
    AnchoredTimer timer(clock);
    timer.setInterval(100);
    timer.setEnabled(true);
    qint64 changedAt = 0;
    QList<Tick> ticks;
    const bool collected = collect(ticks, timer, clock, 5, [&](int n) {
        if (n == 2) {
            // Read just before the change, hence the 1 ms tolerance on the tick that follows,
            // ticks[2]. The step after it lies wholly on the new grid and must be exact.
            changedAt = clock.now();
            timer.setInterval(150);
        }
    });
    QVERIFY2(collected, "the timer stopped ticking");
    // The part of the old period already elapsed is lost: one full new period from the change.
    QVERIFY(qAbs(ticks[2].due - (changedAt + 150 * framesPerMs)) <= framesPerMs);
    QCOMPARE(ticks[3].due - ticks[2].due, 150 * framesPerMs);
    QCOMPARE(timer.interval(), 150);
}

void TestAnchoredTimer::lateTicksAreNotMadeUp()
{
    SteadyClock clock;
    AnchoredTimer timer(clock);
    timer.setInterval(100);
    timer.setEnabled(true);
    QList<Tick> ticks;
    // With the first tick due at 100 ms, the loop blocks until about 450 ms, past the ticks of
    // 200, 300 and 400. The single late tick is due at 400, so skipped is 3, and the next ones are
    // due at 500 and 600.
    const bool collected = collect(ticks, timer, clock, 4, [](int n) {
        if (n == 1) { // the event loop is stuck for more than three periods
            QElapsedTimer stuck;
            stuck.start();
            while (stuck.elapsed() < 350) {
            }
        }
    });
    QVERIFY2(collected, "the timer stopped ticking");
    const qint64 period = 100 * framesPerMs;
    // One late tick for the missed ones, on the grid, then the beat goes on: never two at once.
    const qint64 skipped = (ticks[1].due - ticks[0].due) / period;
    QVERIFY2(skipped >= 3, qPrintable(QString::number(skipped)));
    QCOMPARE((ticks[1].due - ticks[0].due) % period, 0);
    QCOMPARE(ticks[2].due - ticks[1].due, period);
    QCOMPARE(ticks[3].due - ticks[2].due, period);
}

void TestAnchoredTimer::disabledTimerIsSilentAndRemembersInterval()
{
    SteadyClock clock;
    AnchoredTimer timer(clock);
    QSignalSpy spy(&timer, &AnchoredTimer::timeout);
    timer.setInterval(10);
    QTest::qWait(50);
    QCOMPARE(spy.count(), 0);
    timer.setEnabled(true);
    QTRY_VERIFY(spy.count() >= 1);
    timer.setEnabled(false);
    // More than one tick may have come by now, so the silence is measured against this count; the
    // wait covers five periods.
    const qsizetype seen = spy.count();
    QTest::qWait(50);
    QCOMPARE(spy.count(), seen);
    QCOMPARE(timer.interval(), 10);
}

QTEST_GUILESS_MAIN(TestAnchoredTimer)
#include "tst_anchoredtimer.moc"
