// The beat planned ahead: what every beat after a change plays and shows, for each kind of change
// made at several moments before a beat is due, on an injected timeline.
#include "metronome/beatplan.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPeriodMs = 333; // 180 BPM
constexpr qint64 kPeriod = kPeriodMs * kFramesPerMs;

enum class Change
{
    Stop,
    Start,
    TempoStep,
    Style,
    AccentOff,
    AccentOn,
    IntervalLowered,
    IntervalRaised
};

// What follows a change: the next beats' frames (from the change), sounds and pictures, and the
// counters right after the change.
struct Outcome
{
    QList<qint64> frames;
    QStringList sounds;
    QList<int> pictures;
    qint32 tickCount = 0;
    qint32 beatCounter = 0;
};

struct Row
{
    Change change;
    AccentSettings accent;
    Outcome before; // the change made before beat 3 is due
    Outcome at;     // made when it is due: beat 3 has counted
};

QStringList names(const QString &spaced)
{
    QStringList result;
    for (const QString &name : spaced.split(u' ', Qt::SkipEmptyParts))
        result << name + u".wav"_s;
    return result;
}

// The next `count` beats a schedule plays, as the sound thread walks it.
Outcome walk(const BeatSchedule &schedule, int count)
{
    Outcome outcome;
    BeatWalker walker(schedule);
    for (int i = 0; i < count && walker.hasNext(); ++i) {
        outcome.frames << walker.nextFrame();
        outcome.sounds << beatSoundFileName(walker.nextSound());
        walker.advance();
    }
    return outcome;
}

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(AccentSettings)
Q_DECLARE_METATYPE(Outcome)

class TestBeatPlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changeBeforeABeat_data();
    void changeBeforeABeat();
    void timerRules();
    void countedFromTheMoment_data();
    void countedFromTheMoment();
    void firstBeatTakenAsSilence();
    void longRunCountsEveryBeat();
};

void TestBeatPlan::changeBeforeABeat_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<AccentSettings>("accent");
    QTest::addColumn<int>("msBefore");
    QTest::addColumn<Outcome>("expected");

    // Beats 1 and 2 have been heard at 180 BPM; the change comes before beat 3 (due at 3P).
    // Frames are given from the change; -1 stands for "on the old grid".
    const qint64 step = 327 * kFramesPerMs; // the tempo one step up
    const QList<Row> rows = {
        {Change::Stop, {2, 4, true}, {{}, {}, {}, 2, 0}, {{}, {}, {}, 3, 0}},
        // The cycle starts afresh, the pictures go on from the last one shown.
        {Change::Start,
         {2, 4, true},
         {{kPeriod, 2 * kPeriod, 3 * kPeriod, 4 * kPeriod},
          names(u"B1 B1 B1 B3"_s),
          {9, 11, 9, 11},
          2,
          0},
         {{kPeriod, 2 * kPeriod, 3 * kPeriod, 4 * kPeriod},
          names(u"B1 B1 B1 B3"_s),
          {9, 11, 9, 11},
          2,
          0}},
        // Beat 3 is withdrawn: the next one comes a full new period after the step.
        {Change::TempoStep,
         {2, 4, true},
         {{step, 2 * step, 3 * step, 4 * step}, names(u"B1 B3 B1 B1"_s), {9, 11, 9, 11}, 2, 2},
         {{step, 2 * step, 3 * step, 4 * step}, names(u"B3 B1 B1 B1"_s), {11, 9, 11, 9}, 3, 3}},
        {Change::Style,
         {4, 3, true},
         {{-1, -1, -1, -1}, names(u"B5 B1 B1 B5"_s), {9, 11, 9, 11}, 2, 2},
         {{-1, -1, -1, -1}, names(u"B1 B1 B5 B1"_s), {11, 9, 11, 9}, 3, 0}},
        {Change::AccentOff,
         {2, 3, false},
         {{-1, -1, -1, -1}, names(u"B1 B1 B1 B1"_s), {9, 11, 9, 11}, 2, 2},
         {{-1, -1, -1, -1}, names(u"B1 B1 B1 B1"_s), {11, 9, 11, 9}, 3, 0}},
        {Change::AccentOn,
         {2, 3, true},
         {{-1, -1, -1, -1}, names(u"B3 B1 B1 B3"_s), {9, 11, 9, 11}, 2, 2},
         {{-1, -1, -1, -1}, names(u"B1 B1 B3 B1"_s), {11, 9, 11, 9}, 3, 0}},
        // Counter at 2, N from 4 to 2: click (3), click (0), click (1), accent (2).
        {Change::IntervalLowered,
         {2, 2, true},
         {{-1, -1, -1, -1}, names(u"B1 B1 B1 B3"_s), {9, 11, 9, 11}, 2, 2},
         {{-1, -1, -1, -1}, names(u"B1 B1 B3 B1"_s), {11, 9, 11, 9}, 3, 3}},
        // N from 4 to 6: the counter simply goes on up.
        {Change::IntervalRaised,
         {2, 6, true},
         {{-1, -1, -1, -1}, names(u"B1 B1 B1 B3"_s), {9, 11, 9, 11}, 2, 2},
         {{-1, -1, -1, -1}, names(u"B1 B1 B3 B1"_s), {11, 9, 11, 9}, 3, 3}},
    };
    const char *kinds[] = {"stop",       "start",     "tempo step", "style",
                           "accent off", "accent on", "N lowered",  "N raised"};
    for (const Row &row : rows) {
        for (const int ms : {200, 50, 10, 1, 0}) {
            const Outcome &expected = ms > 0 ? row.before : row.at;
            QTest::addRow("%s, %d ms before the beat", kinds[static_cast<int>(row.change)], ms)
                << row.change << row.accent << ms << expected;
        }
    }
}

void TestBeatPlan::changeBeforeABeat()
{
    QFETCH(Change, change);
    QFETCH(AccentSettings, accent);
    QFETCH(int, msBefore);
    QFETCH(Outcome, expected);

    // Before the change: N = 4 with accents of style 2 (N = 3 where the change is about the
    // accent), accents off where it turns them on.
    AccentSettings initial{
        2,
        change == Change::Style || change == Change::AccentOff || change == Change::AccentOn ? 3
                                                                                             : 4,
        change != Change::AccentOn};
    BeatPlan plan;
    plan.setInterval(0, kPeriodMs);
    plan.setAccent(0, initial);
    plan.setRunning(0, true);
    QCOMPARE(plan.countDue(2 * kPeriod), 2);
    if (change == Change::Start) {
        plan.resetCycle(2 * kPeriod + 1);
        plan.setRunning(2 * kPeriod + 1, false);
    }

    const qint64 at = 3 * kPeriod - msBefore * kFramesPerMs;
    switch (change) {
    case Change::Stop:
        plan.resetCycle(at);
        plan.setRunning(at, false);
        break;
    case Change::Start:
        plan.setRunning(at, true);
        break;
    case Change::TempoStep:
        plan.setInterval(at, 327);
        break;
    default:
        plan.setAccent(at, accent);
        break;
    }
    QCOMPARE(plan.cycle().tickCount(), expected.tickCount);
    QCOMPARE(plan.cycle().beatCounter(), expected.beatCounter);

    // What the sound thread will play...
    const Outcome planned = walk(plan.schedule(), 4);
    QCOMPARE(planned.sounds, expected.sounds);
    for (qsizetype i = 0; i < expected.frames.size(); ++i) {
        const qint64 frame = expected.frames[i] < 0
                                 ? plan.schedule().anchor + (plan.schedule().nextBeat + i) * kPeriod
                                 : at + expected.frames[i];
        QCOMPARE(planned.frames[i], frame);
    }
    // ... is what the window counts and shows as each beat's time comes.
    for (qsizetype i = 0; i < planned.frames.size(); ++i) {
        QCOMPARE(plan.countDue(planned.frames[i] - 1), 0);
        QCOMPARE(plan.countDue(planned.frames[i]), 1);
        QCOMPARE(beatSoundFileName(plan.lastBeat()->beat.sound), planned.sounds[i]);
        QCOMPARE(plan.lastBeat()->beat.indicatorIcon, expected.pictures[i]);
    }
    if (expected.frames.isEmpty())
        QCOMPARE(plan.countDue(at + 100 * kPeriod), 0);
}

void TestBeatPlan::timerRules()
{
    BeatPlan plan;
    plan.setInterval(0, 500);
    plan.setRunning(1000, true);
    QCOMPARE(plan.nextDue(), 1000 + 500 * kFramesPerMs); // one full period after the start

    // An unchanged period or a second start disturbs nothing.
    plan.setInterval(5000, 500);
    plan.setRunning(6000, true);
    QCOMPARE(plan.nextDue(), 1000 + 500 * kFramesPerMs);

    // Tempos that share a period leave the beat alone; a new period restarts from the change.
    plan.setInterval(7000, 500);
    plan.setInterval(8000, 400);
    QCOMPARE(plan.nextDue(), 8000 + 400 * kFramesPerMs);

    // Stopped: the period is kept for the next start, and no beat comes.
    plan.setRunning(9000, false);
    plan.setInterval(9500, 250);
    QVERIFY(!plan.nextDue());
    QCOMPARE(plan.countDue(1'000'000), 0);
    plan.setRunning(1'000'000, true);
    QCOMPARE(plan.nextDue(), 1'000'000 + 250 * kFramesPerMs);
    QCOMPARE(plan.schedule().period, 250 * kFramesPerMs);
}

void TestBeatPlan::countedFromTheMoment_data()
{
    QTest::addColumn<bool>("start"); // else a tempo step, from the 180 BPM beat heard since 0
    QTest::addColumn<int>("periodMs");
    QTest::addColumn<int>("madeMs");    // when the change was made
    QTest::addColumn<int>("takenMs");   // where the output could first make it
    QTest::addColumn<int>("firstMs");   // the first beat after it
    QTest::addColumn<int>("lastOldMs"); // the last beat before it, -1 for none

    // A full period after the moment, however far ahead the output has taken.
    QTest::newRow("start") << true << 500 << 100 << 360 << 600 << -1;
    QTest::newRow("start, the output taken past a period")
        << true << 150 << 100 << 360 << 360 << -1;
    // The beats the output has taken sound; the next one a full new period after the step, or
    // after such a beat.
    QTest::newRow("step, nothing taken") << false << 500 << 400 << 400 << 900 << kPeriodMs;
    QTest::newRow("step before a beat taken") << false << 500 << 600 << 700 << 1166 << 666;
    QTest::newRow("step after a beat") << false << 500 << 700 << 900 << 1200 << 666;
    QTest::newRow("step to a period shorter than what is taken")
        << false << 150 << 600 << 1300 << 1300 << 999;
}

// A start or a tempo step counts from the moment it was made, as the listener heard it, even where
// it takes effect later.
void TestBeatPlan::countedFromTheMoment()
{
    QFETCH(bool, start);
    QFETCH(int, periodMs);
    QFETCH(int, madeMs);
    QFETCH(int, takenMs);
    QFETCH(int, firstMs);
    QFETCH(int, lastOldMs);

    BeatPlan plan;
    plan.setInterval(0, start ? periodMs : kPeriodMs);
    if (!start)
        plan.setRunning(0, true);
    const qint64 made = madeMs * kFramesPerMs;
    const qint64 taken = takenMs * kFramesPerMs;
    if (start)
        plan.setRunning(taken, true, made);
    else
        plan.setInterval(taken, periodMs, made);
    QCOMPARE(plan.lastBeat() ? plan.lastBeat()->frame : -1,
             lastOldMs < 0 ? -1 : lastOldMs * kFramesPerMs);
    const Outcome next = walk(plan.schedule(), 3);
    const qint64 first = firstMs * kFramesPerMs;
    const qint64 period = periodMs * kFramesPerMs;
    QCOMPARE(next.frames, (QList<qint64>{first, first + period, first + 2 * period}));
}

// A stream that started later than planned: the server took the frame of the run's first beat as
// silence. That beat comes where it can still be heard; a run under way keeps its grid.
void TestBeatPlan::firstBeatTakenAsSilence()
{
    constexpr qint64 kShort = 150 * kFramesPerMs;
    BeatPlan plan;
    plan.setInterval(0, 150);
    plan.setRunning(0, true);
    QVERIFY(plan.delayFirstBeat(0, 200 * kFramesPerMs));
    QCOMPARE(walk(plan.schedule(), 2).frames,
             (QList<qint64>{200 * kFramesPerMs, 200 * kFramesPerMs + kShort}));
    // Its first beat due before the stream started (it was heard, or due while nothing played).
    QVERIFY(!plan.delayFirstBeat(201 * kFramesPerMs, 400 * kFramesPerMs));
    // Beats counted: the grid stays.
    QCOMPARE(plan.countDue(200 * kFramesPerMs), 1);
    QVERIFY(!plan.delayFirstBeat(0, 400 * kFramesPerMs));
    QCOMPARE(plan.nextDue(), 200 * kFramesPerMs + kShort);
}

void TestBeatPlan::longRunCountsEveryBeat()
{
    // Counted late (a busy window), every beat heard meanwhile still counts, in order.
    BeatPlan plan;
    plan.setInterval(0, 150);
    plan.setAccent(0, {1, 4, true});
    plan.setRunning(0, true);
    QCOMPARE(plan.countDue(1000 * 150 * kFramesPerMs + 10), 1000);
    QCOMPARE(plan.cycle().tickCount(), 1000);
    QCOMPARE(plan.lastBeat()->serial, 1000);
    QCOMPARE(plan.lastBeat()->beat.sound, BeatSound::Accent1); // beat 1000 is the 250th accent
    QCOMPARE(plan.cycle().accentSoundName(), u"B2.wav"_s);
}

QTEST_APPLESS_MAIN(TestBeatPlan)
#include "tst_beatplan.moc"
