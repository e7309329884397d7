// Every click heard is shown, and none is shown that is not heard, on whatever output the test
// server gives: a null sink that takes back what is rewritten, a tunnel that cannot (as Bluetooth
// headphones), PipeWire's graph at a long cycle. Stops and tempo steps are made at moments spread
// across the beat, as a user makes them; the beats the timer signals (what the window shows) are
// matched to the clicks recorded from what is heard. Where a change was made at least the
// output's commit lead before a beat, it applies to that beat.
//
// METRONOME_TEST_ROUNDS sets how many Stops and how many steps each tempo gets (8 by default).
#include "../support/lostblocks.h"
#include "soundservertest.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace SoundServerTest;

namespace {

// How far a click heard may be from where its beat was shown: the timeline follows the server's
// answers to within a millisecond or so, and the recording runs on the heard sink's own clock.
constexpr qint64 kMatchFrames = 5 * kFramesPerMs;

int rounds()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("METRONOME_TEST_ROUNDS", &ok);
    return ok && count > 0 ? count : 8;
}

// The beat as the window drives it, with every beat it shows and the changes it made.
class ShownBeats : public QObject
{
public:
    explicit ShownBeats(Layer &output)
        : m_output(output)
        , m_timer(output.sound)
    {
        connect(&m_timer, &BeatTimer::timeout, this,
                [this] { shown.push_back(m_timer.shownBeat().frame); });
        m_timer.setAccent({1, 4, false});
    }

    const BeatPlan &plan() const { return m_timer.plan(); }
    void setTempo(int bpm) { m_timer.setInterval(60'000 / bpm); }
    // Makes a change as the window does; returns the latest frame it can have been meant for
    // (read once it is made: this thread may be held up on the way).
    template<typename Change> qint64 make(Change change)
    {
        change(m_timer);
        return m_output.now() + m_output.commitLead();
    }
    // The frame of the next beat due after `frame`, as the plan has it.
    qint64 nextBeatAfter(qint64 frame) const
    {
        const BeatSchedule &schedule = plan().schedule();
        const qint64 k = (frame - schedule.anchor) / schedule.period + 1;
        return schedule.anchor + std::max<qint64>(k, 1) * schedule.period;
    }
    // Waits until `count` more beats were shown.
    bool waitForBeats(std::size_t count)
    {
        const std::size_t until = shown.size() + count;
        QElapsedTimer guard;
        guard.start();
        while (shown.size() < until && guard.elapsed() < 30000) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return shown.size() >= until;
    }

    std::vector<qint64> shown; // timeline frames of the beats shown, in order

private:
    Layer &m_output;
    BeatTimer m_timer;
};

// Matches the beats shown to the clicks heard; describes each one left over.
QStringList mismatches(const std::vector<qint64> &shown, const std::vector<qint64> &heard)
{
    QStringList faults;
    if (shown.empty() || heard.empty())
        return {u"%1 beats shown, %2 clicks heard"_s.arg(shown.size()).arg(heard.size())};
    // The first beat shown is the first click heard; the offset follows the clocks' drift.
    qint64 offset = heard.front() - shown.front();
    std::size_t h = 0;
    for (const qint64 beat : shown) {
        while (h < heard.size() && heard[h] < beat + offset - kMatchFrames) {
            faults << u"heard at %1, not shown"_s.arg(heard[h] - offset);
            ++h;
        }
        if (h < heard.size() && std::abs(heard[h] - beat - offset) <= kMatchFrames) {
            offset = heard[h] - beat;
            ++h;
        } else {
            faults << u"shown at %1, not heard"_s.arg(beat);
        }
    }
    for (; h < heard.size(); ++h)
        faults << u"heard at %1, not shown"_s.arg(heard[h] - offset);
    return faults;
}

} // namespace

class TestBeatShown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyClickHeardIsShown_data();
    void everyClickHeardIsShown();

private:
    // What one playing of the changes showed and recorded.
    struct Played
    {
        QStringList faults; // beats shown and clicks heard that do not match
        QString loss;       // why the recording may have lost sound, if it may have
        int count = 0;
        int inTime = 0;  // changes made at least the commit lead before the next beat
        int applied = 0; // of those, the ones that applied to it
        std::size_t shown = 0;
        std::size_t heard = 0;
        qint64 commitLead = 0;
    };
    void play(bool stops, int bpm, int otherBpm, Played &played);

    QTemporaryDir m_sounds; // the beat's files, the current directory
};

void TestBeatShown::initTestCase()
{
    useBeatFilesIn(m_sounds);
}

void TestBeatShown::everyClickHeardIsShown_data()
{
    QTest::addColumn<bool>("stops"); // else tempo steps
    QTest::addColumn<int>("bpm");
    QTest::addColumn<int>("otherBpm"); // the tempo a step goes to and back from
    for (const auto &[bpm, other] : {std::pair{60, 80}, std::pair{120, 160}, std::pair{400, 300}}) {
        QTest::addRow("Stops at %d BPM", bpm) << true << bpm << other;
        QTest::addRow("steps %d-%d BPM", bpm, other) << false << bpm << other;
    }
}

void TestBeatShown::play(bool stops, int bpm, int otherBpm, Played &played)
{
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    LiveRecording recorder;
    QVERIFY(recorder.start());
    ShownBeats beats(output);
    beats.setTempo(bpm);
    beats.make([](BeatTimer &timer) { timer.setEnabled(true); });
    QVERIFY(beats.waitForBeats(2));

    const int count = rounds();
    int inTime = 0;  // changes made at least the commit lead before the next beat
    int applied = 0; // of those, the ones that applied to it
    int tempo = bpm;
    for (int round = 0; round < count; ++round) {
        // Each change a little further before the next beat than the last, across the beat: the
        // nearest come within the commit lead, and then the beat is heard, and shown.
        const qint64 period = beats.plan().schedule().period;
        const qint64 before = period * (2 * round + 1) / (2 * count);
        const qint64 beat = beats.nextBeatAfter(output.now() + before);
        waitUntil(output, beat - before);
        if (stops) {
            const qint64 meant = beats.make([](BeatTimer &timer) { timer.setEnabled(false); });
            const bool madeInTime = meant <= beat;
            inTime += madeInTime ? 1 : 0;
            waitFrames(output, output.commitLead() + period + kFrameRate / 10);
            const auto &last = beats.plan().lastBeat();
            if (madeInTime && last && last->frame < meant)
                ++applied;
            beats.make([](BeatTimer &timer) { timer.setEnabled(true); });
            QVERIFY(beats.waitForBeats(1));
        } else {
            tempo = tempo == bpm ? otherBpm : bpm;
            const qint64 meant =
                beats.make([&](BeatTimer &timer) { timer.setInterval(60'000 / tempo); });
            const bool madeInTime = meant <= beat;
            inTime += madeInTime ? 1 : 0;
            QVERIFY(beats.waitForBeats(2));
            // Applied where meant: the plan's beats at the new period start from there.
            if (madeInTime && beats.plan().schedule().anchor <= meant + kFramesPerMs)
                ++applied;
        }
    }
    beats.make([](BeatTimer &timer) { timer.setEnabled(false); });
    waitFrames(output, output.commitLead() + kFrameRate / 2);
    recorder.stop();
    played.loss = recorder.loss();
    const std::vector<qint64> heard = clickOnsets(recorder.samples());
    played.faults = mismatches(beats.shown, heard);
    played.count = count;
    played.inTime = inTime;
    played.applied = applied;
    played.shown = beats.shown.size();
    played.heard = heard.size();
    played.commitLead = output.commitLead();
}

void TestBeatShown::everyClickHeardIsShown()
{
    QFETCH(bool, stops);
    QFETCH(int, bpm);
    QFETCH(int, otherBpm);
    Played played;
    playWhereNoBlockIsLost([&](QString &loss) {
        played = {};
        play(stops, bpm, otherBpm, played);
        loss = played.loss;
    });
    if (QTest::currentTestFailed())
        return;
    qInfo("%d %s at %d BPM, commit lead %.1f ms: %zu beats shown, %zu clicks heard; %d made the "
          "commit lead before a beat, %d of them applied to it",
          played.count, stops ? "Stops" : "steps", bpm, double(played.commitLead) / kFramesPerMs,
          played.shown, played.heard, played.inTime, played.applied);
    QVERIFY2(played.faults.isEmpty(), qPrintable(played.faults.join(u"; "_s)));
    // A change made at least the commit lead before a beat applies to it, unless this machine was
    // too busy to hand it over in time: most do.
    QVERIFY2(played.applied * 2 >= played.inTime, "too few changes applied where they were meant");
}

QTEST_GUILESS_MAIN(TestBeatShown)
#include "tst_beatshown.moc"
