// The beat timer on the window's thread: it hands every change to the output as a schedule and
// wakes when each beat is heard.
#include "metronome/beattimer.h"

#include "../support/fakesoundservice.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class TestBeatTimer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalsEachBeatWhenHeard();
    void everyChangeIsHandedOver();
    void changeTakesEffectAfterTheCommitLead();
    void stallCountsTheBeatsHeardMeanwhile();
};

void TestBeatTimer::signalsEachBeatWhenHeard()
{
    FakeSoundService output;
    BeatTimer timer(output);
    timer.setInterval(60);
    QList<std::pair<qint64, qint64>> beats; // (due, when signalled)
    connect(&timer, &BeatTimer::timeout, this, [&] {
        beats.append({timer.plan().lastBeat()->frame, output.clock().now()});
    });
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
    BeatTimer timer(output);
    timer.setInterval(100);
    QSignalSpy beats(&timer, &BeatTimer::timeout);
    const qint64 started = output.clock().now();
    timer.setEnabled(true);
    // The start itself takes effect one lead later: the first beat a period after that.
    QVERIFY(qAbs(output.schedules.last().anchor - (started + output.lead)) <= kFramesPerMs);

    QTRY_VERIFY_WITH_TIMEOUT(beats.count() >= 1, 5000);
    const qint64 heard = timer.plan().lastBeat()->serial;
    timer.setEnabled(false);
    // The beats within the lead were counted (the output plays them whatever we say)...
    QVERIFY(timer.plan().lastBeat()->serial >= heard + 2);
    QVERIFY(!output.schedules.last().running);
    // ... but once stopped, none of them is shown.
    QTest::qWait(400);
    QCOMPARE(beats.count(), 1);
}

void TestBeatTimer::stallCountsTheBeatsHeardMeanwhile()
{
    FakeSoundService output;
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
    QTRY_VERIFY_WITH_TIMEOUT(beats.count() > signalled, 5000);
    // The beats heard meanwhile all count, and only the latest is shown.
    QVERIFY(timer.plan().lastBeat()->serial >= before + 7);
    QCOMPARE(beats.count(), signalled + 1);
    QCOMPARE(timer.plan().cycle().tickCount(), timer.plan().lastBeat()->serial);
    timer.setEnabled(false);
}

QTEST_GUILESS_MAIN(TestBeatTimer)
#include "tst_beattimer.moc"
