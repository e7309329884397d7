// The beat timer on the window's thread: it hands every change to the output as a schedule and
// wakes when each beat is heard.
#include "metronome/beattimer.h"

#include "../support/fakesoundservice.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

class TestBeatTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalsEachBeatWhenHeard();
    void everyChangeIsHandedOver();
    void changeTakesEffectAfterTheCommitLead();
    void countsFromTheClick_data();
    void countsFromTheClick();
    void lastBeatShownIsSeen();
    void startShownOncePlaced();
    void beatAfterAChangeAwaitsTheOutput();
    void stallCountsTheBeatsHeardMeanwhile();
    void stoppedClockDoesNotSpin();
    void lateHandOffIsFollowed_data();
    void lateHandOffIsFollowed();
    void clicksWhileTheOutputIsHeld_data();
    void clicksWhileTheOutputIsHeld();
};

void TestBeatTimer::signalsEachBeatWhenHeard()
{
    FakeSoundService output;
    BeatTimer timer(output);
    timer.setInterval(60);
    QList<std::pair<qint64, qint64>> beats; // (due, when signalled)
    const auto noteBeat = [&] {
        beats.append({timer.plan().lastBeat()->frame, output.clock().now()});
    };
    connect(&timer, &BeatTimer::timeout, this, noteBeat);
    const qint64 started = output.clock().now();
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(beats.size() >= 6, 5000);
    timer.setEnabled(false);
    QVERIFY(qAbs(beats[0].first - (started + 60 * kFramesPerMs)) <= kFramesPerMs);
    for (qsizetype i = 0; i < beats.size(); ++i) {
        if (i > 0) // a loaded machine may hold a wake-up back past a beat, never shift the grid
            QCOMPARE((beats[i].first - beats[0].first) % (60 * kFramesPerMs), 0);
        QVERIFY2(beats[i].second >= beats[i].first, "signalled before the beat was heard");
    }
    const qsizetype seen = beats.size();
    QTest::qWait(150);
    QCOMPARE(beats.size(), seen);
}

void TestBeatTimer::everyChangeIsHandedOver()
{
    FakeSoundService output;
    BeatTimer timer(output);
    timer.setInterval(200);
    timer.setAccent({3, 5, true});
    timer.setEnabled(true);
    const qsizetype handed = output.schedules.size();
    QCOMPARE(handed, 3);
    QVERIFY(output.schedules.last().running);
    QCOMPARE(output.schedules.last().period, 200 * kFramesPerMs);
    QCOMPARE(output.schedules.last().accent, (AccentSettings{3, 5, true}));

    // Nothing changes: nothing is handed over.
    timer.setInterval(200);
    timer.setEnabled(true);
    timer.setAccent({3, 5, true});
    QCOMPARE(output.schedules.size(), handed);

    timer.resetCycle();
    timer.setEnabled(false);
    QCOMPARE(output.schedules.size(), handed + 2);
    QVERIFY(!output.schedules.last().running);
}

void TestBeatTimer::changeTakesEffectAfterTheCommitLead()
{
    FakeSoundService output;
    output.lead = 300 * kFramesPerMs; // longer than a period: the next beat is past recall
    output.taken = output.lead;
    BeatTimer timer(output);
    timer.setInterval(100);
    QSignalSpy beats(&timer, &BeatTimer::timeout);
    const qint64 started = output.clock().now();
    timer.setEnabled(true);
    // The first beat a period after the start is past recall: it comes where the output can
    // first play it, one lead later.
    const BeatSchedule &made = output.schedules.last();
    QVERIFY(qAbs(made.anchor + made.period - (started + output.lead)) <= kFramesPerMs);

    QTRY_VERIFY_WITH_TIMEOUT(beats.count() >= 1, 5000);
    const qint64 heard = timer.plan().lastBeat()->serial;
    QSignalSpy rest(&timer, &BeatTimer::cameToRest);
    QList<CountedBeat> shown;
    connect(&timer, &BeatTimer::timeout, this, [&] {
        shown.append(timer.shownBeat());
        QVERIFY2(rest.isEmpty(), "a beat shown after the rest");
        QVERIFY2(timer.shownBeat().frame <= output.clock().now(), "a beat shown before its time");
    });
    timer.setEnabled(false);
    // The beats within the lead were counted (the output plays them whatever we say)...
    const qint64 last = timer.plan().lastBeat()->serial;
    QVERIFY(last >= heard + 2);
    QVERIFY(!output.schedules.last().running);
    // ... and each is shown in its turn, then the rest, where the Stop is heard.
    QTRY_COMPARE_WITH_TIMEOUT(rest.count(), 1, 5000);
    QVERIFY(output.clock().now() >= output.schedules.last().anchor);
    // (Beats due while this thread was held up are shown as the latest of them.)
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.last().serial, last);
    for (qsizetype i = 1; i < shown.size(); ++i)
        QVERIFY(shown[i].serial > shown[i - 1].serial);
}

void TestBeatTimer::countsFromTheClick_data()
{
    QTest::addColumn<bool>("start");       // else a tempo step from 250 ms
    QTest::addColumn<int>("msBeforeBeat"); // for a step: before the next beat due
    QTest::addColumn<int>("firstMs");      // the first beat from the click
    QTest::newRow("start") << true << 0 << 200;
    QTest::newRow("step, the next beat not taken yet") << false << 100 << 200;
    // The beat the output has taken sounds: the first at the new period a period after it.
    QTest::newRow("step, the next beat taken") << false << 20 << 220;
}

// With an output that has taken 50 ms ahead, a start's first beat and a step's next beat come a
// full period of 200 ms after the click, where the window and the output both put them. The
// clock stands still while the change is made, so that the click's moment is the test's.
void TestBeatTimer::countsFromTheClick()
{
    QFETCH(bool, start);
    QFETCH(int, msBeforeBeat);
    QFETCH(int, firstMs);
    FakeSoundService output;
    output.lead = 55 * kFramesPerMs;
    output.taken = 50 * kFramesPerMs;
    StoppableClock &clock = output.stoppableClock();
    clock.stop();
    BeatTimer timer(output);
    timer.setInterval(start ? 200 : 250);
    if (!start) {
        timer.setEnabled(true);
        clock.stopAt(*timer.plan().nextDue() - msBeforeBeat * kFramesPerMs);
    }
    const qint64 click = *clock.stoppedAt;
    if (start)
        timer.setEnabled(true);
    else
        timer.setInterval(200);
    QCOMPARE(*output.made().plan.nextDue(), click + firstMs * kFramesPerMs);
    QCOMPARE(timer.plan().nextDue(), output.made().plan.nextDue());
    QCOMPARE(timer.plan().schedule().period, 200 * kFramesPerMs);
}

// A Stop that takes effect just after a beat: the beat is heard, and its picture stays a screen
// frame before the rest replaces it.
void TestBeatTimer::lastBeatShownIsSeen()
{
    FakeSoundService output;
    output.lead = 5 * kFramesPerMs;
    output.taken = output.lead;
    StoppableClock &clock = output.stoppableClock();
    clock.stop();
    BeatTimer timer(output);
    timer.setInterval(100);
    timer.setEnabled(true);
    const qint64 beat = *timer.plan().nextDue();
    QList<qint64> shownAt;
    std::optional<qint64> restAt;
    connect(&timer, &BeatTimer::timeout, this, [&] { shownAt.append(clock.now()); });
    connect(&timer, &BeatTimer::cameToRest, this, [&] { restAt = clock.now(); });
    clock.stopAt(beat - 4 * kFramesPerMs);
    timer.setEnabled(false); // takes effect 1 ms after the beat
    QCOMPARE(timer.plan().schedule().anchor, beat + kFramesPerMs);
    QCOMPARE(timer.plan().lastBeat()->frame, beat);
    clock.restart();
    QTRY_VERIFY_WITH_TIMEOUT(restAt.has_value(), 5000);
    QCOMPARE(shownAt.size(), 1);
    QVERIFY2(*restAt - shownAt.last() >= 17 * kFramesPerMs,
             qPrintable(QString::number(double(*restAt - shownAt.last()) / kFramesPerMs)));
}

// A start whose sound the output places only after its first beat was due (a busy machine): no
// beat is shown meanwhile, and the first is shown where the output moved it. The clock moves only
// as the test moves it.
void TestBeatTimer::startShownOncePlaced()
{
    FakeSoundService output;
    output.placing = true;
    StoppableClock &clock = output.stoppableClock();
    clock.stop();
    BeatTimer timer(output);
    timer.setInterval(100);
    QSignalSpy beats(&timer, &BeatTimer::timeout);
    timer.setEnabled(true);
    const qint64 first = *timer.plan().nextDue();
    clock.stopAt(first + 10 * kFramesPerMs);
    QTest::qWait(100);
    QCOMPARE(beats.count(), 0);

    const qint64 moved = first + 30 * kFramesPerMs;
    output.placed(moved);
    QTest::qWait(100);
    QCOMPARE(beats.count(), 0); // not due yet where it was moved
    clock.stopAt(moved);
    QTRY_COMPARE_WITH_TIMEOUT(beats.count(), 1, 5000);
    QCOMPARE(timer.plan().lastBeat()->frame, moved);
    QCOMPARE(timer.plan().nextDue(), moved + 100 * kFramesPerMs);
}

// A tempo step that the output makes sooner than the window reckons (it has taken less than the
// commit lead), just before an old beat: that beat is not heard. Until the output has said so the
// window shows no beat after the click, and then the new tempo's first, which it counts as the
// next beat. The clock moves only as the test moves it.
void TestBeatTimer::beatAfterAChangeAwaitsTheOutput()
{
    FakeSoundService output;
    output.lead = 50 * kFramesPerMs;
    output.taken = 5 * kFramesPerMs;
    StoppableClock &clock = output.stoppableClock();
    clock.stop();
    BeatTimer timer(output);
    timer.setInterval(100);
    QList<CountedBeat> shown;
    connect(&timer, &BeatTimer::timeout, this, [&] { shown.append(timer.shownBeat()); });
    timer.setEnabled(true);
    clock.stopAt(*timer.plan().nextDue());
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 5000);

    const qint64 oldBeat = *timer.plan().nextDue();
    const qint64 click = oldBeat - 20 * kFramesPerMs;
    clock.stopAt(click);
    output.newsHeld = true;
    timer.setInterval(200);
    QCOMPARE(*output.made().plan.nextDue(), click + 200 * kFramesPerMs);
    clock.stopAt(oldBeat);
    QTest::qWait(100);
    QCOMPARE(shown.size(), 1);

    output.newsHeld = false;
    clock.stopAt(click + 200 * kFramesPerMs);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 5000);
    QCOMPARE(shown[1].frame, click + 200 * kFramesPerMs);
    QCOMPARE(shown[1].serial, shown[0].serial + 1);
}

void TestBeatTimer::stallCountsTheBeatsHeardMeanwhile()
{
    FakeSoundService output;
    StoppableClock &clock = output.stoppableClock();
    BeatTimer timer(output);
    timer.setInterval(50);
    timer.setAccent({1, 4, true});
    QSignalSpy beats(&timer, &BeatTimer::timeout);
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(beats.count() >= 1, 5000);
    const qint64 before = timer.plan().lastBeat()->serial;
    const qsizetype signalled = beats.count();

    QElapsedTimer stuck; // the window's thread is held up for about seven beats
    stuck.start();
    while (stuck.elapsed() < 360) {
    }
    // The timeline stands where the stall left it, so that only the beats due by then count,
    // however long this thread waits for the wake-up.
    clock.stop();
    QTRY_VERIFY_WITH_TIMEOUT(beats.count() > signalled, 5000);
    // The beats heard meanwhile all count, and only the latest is shown.
    QVERIFY(timer.plan().lastBeat()->serial >= before + 7);
    QCOMPARE(beats.count(), signalled + 1);
    QCOMPARE(timer.plan().cycle().tickCount(), timer.plan().lastBeat()->serial);
    timer.setEnabled(false);
}

// The timeline stops just before a beat (a sound server that stopped answering): the timer waits
// for the beat without waking ever more often meanwhile.
void TestBeatTimer::stoppedClockDoesNotSpin()
{
    FakeSoundService output;
    StoppableClock &clock = output.stoppableClock();
    // The timeline moves only to the frames this test chooses.
    clock.stop();
    BeatTimer timer(output);
    timer.setInterval(100);
    QSignalSpy beats(&timer, &BeatTimer::timeout);
    timer.setEnabled(true);
    clock.stopAt(*timer.plan().nextDue());
    QTRY_VERIFY_WITH_TIMEOUT(beats.count() >= 1, 5000);
    // Stopped a fraction of a millisecond before the next beat.
    clock.stopAt(*timer.plan().nextDue() - kFramesPerMs / 4);
    const qint64 readsBefore = clock.reads;
    QTest::qWait(1000);
    const qint64 reads = clock.reads - readsBefore;
    qInfo("the stopped clock was read %lld times in a second", static_cast<long long>(reads));
    QVERIFY2(reads <= 40, qPrintable(QString::number(reads)));
    QCOMPARE(beats.count(), 1);

    // Once the clock runs again, the beat comes.
    clock.restart();
    QTRY_VERIFY_WITH_TIMEOUT(beats.count() >= 2, 5000);
}

void TestBeatTimer::lateHandOffIsFollowed_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("beatHeard");
    QTest::newRow("on time") << 0 << false;
    QTest::newRow("5 ms late: still before the beat") << 5 << false;
    QTest::newRow("10 ms late: after the beat") << 10 << true;
    QTest::newRow("20 ms late") << 20 << true;
}

// Stop is made 3 ms before a beat's commit lead runs out, but the output gets it only `delayMs`
// later: past the beat, it stops after it, and the beats counted here are the beats it played.
// The clock stands at the frames the test chooses while Stop is made and handed over, so the test
// is decided by frames, not by how fast this machine runs it.
void TestBeatTimer::lateHandOffIsFollowed()
{
    QFETCH(int, delayMs);
    QFETCH(bool, beatHeard);
    FakeSoundService output;
    output.lead = 5 * kFramesPerMs;
    BeatTimer timer(output);
    timer.setInterval(100);
    QSignalSpy beats(&timer, &BeatTimer::timeout);
    StoppableClock &clock = output.stoppableClock();
    clock.stop(); // the timeline moves only to the frames this test chooses
    timer.setEnabled(true);
    clock.stopAt(*timer.plan().nextDue());
    QTRY_VERIFY_WITH_TIMEOUT(beats.count() >= 1, 5000);
    const qint64 beat = *timer.plan().nextDue();
    clock.stopAt(beat - 8 * kFramesPerMs);
    output.handOffDelay = delayMs * kFramesPerMs;
    timer.setEnabled(false);
    clock.restart();

    // The plan here follows what the output played.
    QTRY_COMPARE_WITH_TIMEOUT(timer.plan().lastBeat()->serial,
                              output.made().plan.lastBeat()->serial, 5000);
    QCOMPARE(timer.plan().lastBeat()->frame == beat, beatHeard);
    QVERIFY(!timer.plan().isRunning());
    QCOMPARE(output.schedules.last().lastBeat && output.schedules.last().lastBeat->frame == beat,
             beatHeard);
}

void TestBeatTimer::clicksWhileTheOutputIsHeld_data()
{
    QTest::addColumn<int>("clicks");
    QTest::newRow("20 clicks: one hand-over holds them") << 20;
    QTest::newRow("40 clicks: more than one holds") << 40;
    QTest::newRow("100 clicks") << 100;
}

// Many clicks on an arrow within a moment, 3 ms before a beat's commit lead runs out, while the
// output plays but its sound thread is held (as on a busy machine) until past that beat: it plays
// the beat as it had it, then makes every change from where it can first change what is heard.
// The window follows what it played: that beat counted once, then the tempo of the last click,
// on the grid it made.
void TestBeatTimer::clicksWhileTheOutputIsHeld()
{
    QFETCH(int, clicks);
    constexpr int kFirstMs = 250;
    FakeSoundService output;
    output.lead = 5 * kFramesPerMs;
    BeatTimer timer(output);
    timer.setInterval(kFirstMs);
    QList<CountedBeat> shown;
    connect(&timer, &BeatTimer::timeout, this, [&] { shown.append(timer.shownBeat()); });
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 5000);
    const CountedBeat first = shown.first();
    const qint64 beat = *timer.plan().nextDue();
    const auto runUntil = [&](qint64 frame) {
        while (output.clock().now() < frame) {
            QCoreApplication::processEvents();
            QThread::usleep(100);
        }
    };
    runUntil(beat - 8 * kFramesPerMs);
    output.stoppableClock().stopAt(beat - 8 * kFramesPerMs);
    output.hold();
    for (int i = 1; i <= clicks; ++i)
        timer.setInterval(kFirstMs - i);
    output.stoppableClock().restart();
    runUntil(beat + 20 * kFramesPerMs);
    output.handOffDelay = output.lead; // from now on it makes nothing in the past either
    output.resume();
    // What one hand-over did not hold follows once the output has confirmed the rest.
    const qint64 lastMs = kFirstMs - clicks;
    QTRY_COMPARE_WITH_TIMEOUT(output.made().plan.intervalMs(), lastMs, 5000);
    const BeatSchedule played = output.made().plan.schedule();
    // Made where it could still be heard, after the beat it played: a new period after that.
    QCOMPARE(played.anchor, beat);
    QTRY_VERIFY_WITH_TIMEOUT(shown.last().frame >= played.anchor + 2 * played.period, 5000);

    // The window's plan is the one played; the beat held across counted once; every beat shown
    // after it on the grid of the last click, none left out or shown twice.
    QCOMPARE(timer.plan().schedule().anchor, played.anchor);
    QCOMPARE(timer.plan().intervalMs(), lastMs);
    timer.setEnabled(false);
    const std::optional<CountedBeat> held = timer.plan().latestCounted(beat, first.serial);
    QVERIFY(held);
    QCOMPARE(held->serial, first.serial + 1);
    QCOMPARE(held->frame, beat);
    for (qsizetype i = 1; i < shown.size(); ++i) {
        const CountedBeat &before = shown[i - 1];
        const CountedBeat &beatShown = shown[i];
        QVERIFY(beatShown.serial > before.serial);
        QVERIFY(beatShown.frame > before.frame);
        if (before.frame < played.anchor)
            continue;
        QCOMPARE((beatShown.frame - played.anchor) % played.period, 0);
        QCOMPARE(beatShown.frame - before.frame,
                 (beatShown.serial - before.serial) * played.period);
    }
}

QTEST_GUILESS_MAIN(TestBeatTimer)
#include "tst_beattimer.moc"
