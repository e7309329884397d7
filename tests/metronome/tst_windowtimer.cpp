#include "metronome/windowtimer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

namespace {

// The CPU clock with a movable origin and epoch, standing for a sound stream's clock.
class FakeClock final : public MediaClock
{
public:
    ClockReading now() const override
    {
        const ClockReading steady = m_steady.now();
        return {m_epoch.load(), steady.frame + m_offset.load()};
    }
    void jump(quint64 epoch, qint64 offsetFrames)
    {
        m_epoch = epoch;
        m_offset = offsetFrames;
    }

private:
    SteadyClock m_steady;
    std::atomic<quint64> m_epoch{7};
    std::atomic<qint64> m_offset{0};
};

constexpr qint64 framesPerMs = kFrameRate / 1000;

struct Tick
{
    ClockReading due;
    ClockReading handled;
};

} // namespace

class TestWindowTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstTickOneIntervalAfterEnabling();
    void ticksStayOnTheGrid();
    void unchangedIntervalOrEnableDisturbsNothing();
    void changedIntervalRestartsFromTheChange();
    void lateTicksAreNotMadeUp();
    void newEpochKeepsTicking();
    void leadRunsHandlerAhead();
    void disabledTimerIsSilentAndRemembersInterval();
    void tickStoppedBeforeItIsDueIsWithdrawn_data();
    void tickStoppedBeforeItIsDueIsWithdrawn();

private:
    QList<Tick> collect(WindowTimer &timer, const MediaClock &clock, int count,
                        const std::function<void(int)> &onTick = {});
};

QList<Tick> TestWindowTimer::collect(WindowTimer &timer, const MediaClock &clock, int count,
                                     const std::function<void(int)> &onTick)
{
    QList<Tick> ticks;
    const auto connection = connect(&timer, &WindowTimer::timeout, this, [&] {
        ticks.append({timer.dueTime(), clock.now()});
        if (onTick)
            onTick(static_cast<int>(ticks.size()));
    });
    QDeadlineTimer deadline(10000);
    while (ticks.size() < count && !deadline.hasExpired())
        QTest::qWait(5);
    disconnect(connection);
    return ticks;
}

void TestWindowTimer::firstTickOneIntervalAfterEnabling()
{
    FakeClock clock;
    WindowTimer timer(clock);
    timer.setInterval(60);
    const ClockReading enabled = clock.now();
    timer.setEnabled(true);
    const QList<Tick> ticks = collect(timer, clock, 1);
    QVERIFY(!ticks.isEmpty());
    QCOMPARE(ticks[0].due.epoch, enabled.epoch);
    QVERIFY(qAbs(ticks[0].due.frame - (enabled.frame + 60 * framesPerMs)) <= framesPerMs);
    QVERIFY(ticks[0].handled.frame >= ticks[0].due.frame - framesPerMs);
}

void TestWindowTimer::ticksStayOnTheGrid()
{
    FakeClock clock;
    WindowTimer timer(clock);
    timer.setInterval(23);
    timer.setEnabled(true);
    const QList<Tick> ticks = collect(timer, clock, 12);
    // Every tick on the grid of the first: a loaded machine may skip some, never shift one.
    for (qsizetype i = 1; i < ticks.size(); ++i) {
        const qint64 step = ticks[i].due.frame - ticks[i - 1].due.frame;
        QVERIFY2(step > 0 && step % (23 * framesPerMs) == 0, qPrintable(QString::number(step)));
    }
}

void TestWindowTimer::unchangedIntervalOrEnableDisturbsNothing()
{
    FakeClock clock;
    WindowTimer timer(clock);
    timer.setInterval(120);
    timer.setEnabled(true);
    const QList<Tick> ticks = collect(timer, clock, 6, [&](int n) {
        if (n == 3) {
            timer.setInterval(120);
            timer.setEnabled(true);
        }
    });
    for (qsizetype i = 1; i < ticks.size(); ++i)
        QCOMPARE(ticks[i].due.frame - ticks[i - 1].due.frame, 120 * framesPerMs);
}

void TestWindowTimer::changedIntervalRestartsFromTheChange()
{
    FakeClock clock;
    WindowTimer timer(clock);
    timer.setInterval(100);
    timer.setEnabled(true);
    ClockReading changedAt;
    const QList<Tick> ticks = collect(timer, clock, 5, [&](int n) {
        if (n == 2) {
            changedAt = clock.now();
            timer.setInterval(150);
        }
    });
    // The part of the old period already elapsed is lost: one full new period from the change.
    QVERIFY(qAbs(ticks[2].due.frame - (changedAt.frame + 150 * framesPerMs)) <= framesPerMs);
    QCOMPARE(ticks[3].due.frame - ticks[2].due.frame, 150 * framesPerMs);
    QCOMPARE(timer.interval(), 150);
}

void TestWindowTimer::lateTicksAreNotMadeUp()
{
    FakeClock clock;
    WindowTimer timer(clock);
    timer.setInterval(100);
    timer.setEnabled(true);
    const QList<Tick> ticks = collect(timer, clock, 4, [](int n) {
        if (n == 1) { // the event loop is stuck for more than three periods
            QElapsedTimer stuck;
            stuck.start();
            while (stuck.elapsed() < 350) {
            }
        }
    });
    const qint64 period = 100 * framesPerMs;
    // One late tick for the missed ones, on the grid, then the beat goes on: never two at once.
    const qint64 skipped = (ticks[1].due.frame - ticks[0].due.frame) / period;
    QVERIFY2(skipped >= 3, qPrintable(QString::number(skipped)));
    QCOMPARE((ticks[1].due.frame - ticks[0].due.frame) % period, 0);
    QCOMPARE(ticks[2].due.frame - ticks[1].due.frame, period);
    QCOMPARE(ticks[3].due.frame - ticks[2].due.frame, period);
}

void TestWindowTimer::newEpochKeepsTicking()
{
    FakeClock clock;
    WindowTimer timer(clock);
    timer.setInterval(100);
    timer.setEnabled(true);
    const QList<Tick> ticks = collect(timer, clock, 6, [&](int n) {
        if (n == 2)
            clock.jump(8, -123456789); // a new sound stream with its own origin
    });
    QCOMPARE(ticks[5].due.epoch, quint64{8});
    QCOMPARE(ticks[5].due.frame - ticks[4].due.frame, 100 * framesPerMs);
    QVERIFY(qAbs(ticks[5].handled.frame - ticks[5].due.frame) < 100 * framesPerMs);
}

void TestWindowTimer::leadRunsHandlerAhead()
{
    FakeClock clock;
    WindowTimer timer(clock);
    timer.setInterval(250);
    timer.setLead(120 * framesPerMs);
    timer.setEnabled(true);
    const QList<Tick> ticks = collect(timer, clock, 3);
    for (const Tick &tick : ticks) {
        QVERIFY(tick.handled.frame < tick.due.frame);
        QVERIFY(tick.handled.frame >= tick.due.frame - 120 * framesPerMs - framesPerMs);
    }
}

void TestWindowTimer::disabledTimerIsSilentAndRemembersInterval()
{
    FakeClock clock;
    WindowTimer timer(clock);
    QSignalSpy spy(&timer, &WindowTimer::timeout);
    timer.setInterval(10);
    QTest::qWait(50);
    QCOMPARE(spy.count(), 0);
    timer.setEnabled(true);
    QTRY_VERIFY(spy.count() >= 1);
    timer.setEnabled(false);
    const qsizetype seen = spy.count();
    QTest::qWait(50);
    QCOMPARE(spy.count(), seen);
    QCOMPARE(timer.interval(), 10);
}

void TestWindowTimer::tickStoppedBeforeItIsDueIsWithdrawn_data()
{
    QTest::addColumn<bool>("stop"); // else a new interval
    QTest::addColumn<bool>("waitUntilDue");
    QTest::addColumn<int>("withdrawn");
    QTest::newRow("stopped ahead of the tick") << true << false << 1;
    QTest::newRow("retimed ahead of the tick") << false << false << 1;
    QTest::newRow("stopped once the tick was due") << true << true << 0;
    QTest::newRow("retimed once the tick was due") << false << true << 0;
}

void TestWindowTimer::tickStoppedBeforeItIsDueIsWithdrawn()
{
    QFETCH(bool, stop);
    QFETCH(bool, waitUntilDue);
    QFETCH(int, withdrawn);

    FakeClock clock;
    WindowTimer timer(clock);
    timer.setInterval(200);
    timer.setLead(100 * framesPerMs);
    QSignalSpy withdrawals(&timer, &WindowTimer::tickWithdrawn);
    timer.setEnabled(true);
    const QList<Tick> ticks = collect(timer, clock, 1);
    QVERIFY(!ticks.isEmpty());
    if (waitUntilDue)
        QTRY_VERIFY(clock.now().frame > ticks[0].due.frame);
    if (stop) {
        timer.setEnabled(false);
        timer.setEnabled(false);
    } else {
        timer.setInterval(300);
    }
    QCOMPARE(withdrawals.count(), withdrawn);
}

QTEST_GUILESS_MAIN(TestWindowTimer)
#include "tst_windowtimer.moc"
