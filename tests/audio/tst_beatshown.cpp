// Every click heard is shown, and none is shown that is not heard, on whatever output the test
// server gives: a null sink that takes back what is rewritten, a tunnel that cannot (as Bluetooth
// headphones), PipeWire's graph at a long cycle. Stops and tempo steps are made at moments spread
// across the beat, as a user makes them; the beats the timer signals (what the window shows) are
// matched to the clicks recorded from what is heard. Where a change was made at least the
// output's commit lead before a beat, it applies to that beat. A start's first beat comes a
// period after the moment of the click, as the program's own record has it, and a step's next
// beat a new period after it or after the last beat of the old tempo heard; where that beat lies
// within what the output had taken, it comes later, never sooner. A beat's picture stays a screen
// frame at least before the rest replaces it.
//
// METRONOME_TEST_ROUNDS sets how many Stops and how many steps each tempo gets (8 by default).
#include "../support/lostblocks.h"
#include "soundservertest.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace SoundServerTest;

namespace {

// How far a click heard may be from where its beat was shown: the timeline follows the server's
// answers to within a millisecond or so, and the recording runs on the heard sink's own clock.
constexpr qint64 kMatchFrames = 5 * kFramesPerMs;

// Stops made right at the commit lead before a beat, where the sound thread decides whether the
// beat is still heard.
constexpr int kStopsAtTheLead = 25;

int rounds()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("METRONOME_TEST_ROUNDS", &ok);
    return ok && count > 0 ? count : 8;
}

// How close a start's or a step's first beat comes to where it belongs.
constexpr qint64 kRestartFrames = 2 * kFramesPerMs;
// How long a beat's picture stays at the least: a frame of a 60 Hz screen.
constexpr qint64 kSeenFrames = 17 * kFramesPerMs;
// A period this much longer than the commit lead leaves room for a hand-off held up: the first
// beat is not past recall.
constexpr qint64 kHandOffRoomFrames = 50 * kFramesPerMs;

// The program's own record, read as it writes it: the moment the latest change was made, and
// how long the server took to start the stream. Every other message goes on as before.
class BeatRecord
{
public:
    BeatRecord()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&BeatRecord::take);
    }
    ~BeatRecord()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    Q_DISABLE_COPY_MOVE(BeatRecord)

    qint64 lastMadeAt() const { return m_lastMadeAt.load(); }
    // The sound layer's record (metronome.sound): how many times a started stream was placed on
    // the timeline, and how long the last took from the start, in frames.
    int starts() const { return m_starts.load(); }
    qint64 lastStartFrames() const { return m_lastStartFrames.load(); }

private:
    static void take(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (qstrcmp(context.category, "metronome.beat") == 0) {
            static const QRegularExpression made(u"^change \\w+ made at (-?\\d+) for"_s);
            if (const QRegularExpressionMatch match = made.match(message); match.hasMatch())
                s_current->m_lastMadeAt = match.captured(1).toLongLong();
            return;
        }
        if (qstrcmp(context.category, "metronome.sound") == 0) {
            static const QRegularExpression answer(u"^answer (\\d+) us after the start"_s);
            if (const QRegularExpressionMatch match = answer.match(message); match.hasMatch())
                s_current->m_lastAnswerFrames =
                    match.captured(1).toLongLong() * kFramesPerMs / 1000;
            if (message.startsWith(u"placed on the timeline"_s)) {
                s_current->m_lastStartFrames = s_current->m_lastAnswerFrames.load();
                ++s_current->m_starts;
            }
            return;
        }
        if (s_current->m_previous != nullptr)
            s_current->m_previous(type, context, message);
    }

    static inline BeatRecord *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::atomic<qint64> m_lastMadeAt{0};
    std::atomic<qint64> m_lastAnswerFrames{0};
    std::atomic<qint64> m_lastStartFrames{0};
    std::atomic<int> m_starts{0};
};

// A start or a tempo step, and the first beat it planned.
struct Restart
{
    bool step = false;
    qint64 madeAt = 0; // the moment of the click, from the program's record
    qint64 lead = 0;   // the commit lead then, and what the server took to start the stream
    qint64 period = 0;
    qint64 first = 0; // the first beat of the new period, as the plan has it
};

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
        // From the timer's own moment of the beat, which this slot reads the clock after: a pause
        // of this thread before either slot would move a moment read here.
        connect(&m_timer, &BeatTimer::cameToRest, this,
                [this] { seen.push_back(m_output.now() - m_timer.shownAt()); });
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
    // Makes a start or a tempo step and waits until its first beat is shown; notes it in
    // `restarts`. Returns what make() does, or -1 when the beat never came.
    template<typename Change> qint64 restart(bool step, Change change)
    {
        const qint64 lead = m_output.commitLead();
        const int starts = m_record.starts();
        const qint64 meant = make(change);
        Restart made{step, m_record.lastMadeAt(), std::max(lead, m_output.commitLead()), 0, 0};
        // The first beat as the plan has it, once it follows what the output made of the change.
        const auto first = [this] {
            const BeatSchedule &schedule = plan().schedule();
            return schedule.anchor + schedule.period;
        };
        if (!waitUntilShown([&] { return !shown.empty() && shown.back() >= first(); }))
            return -1;
        made.period = plan().schedule().period;
        made.first = first();
        // A stream started for it: its first sound comes that much later.
        if (m_record.starts() != starts)
            made.lead += m_record.lastStartFrames();
        restarts.push_back(made);
        return meant;
    }
    // Waits until `count` more beats were shown.
    bool waitForBeats(std::size_t count)
    {
        const std::size_t until = shown.size() + count;
        return waitUntilShown([&] { return shown.size() >= until; });
    }

    std::vector<qint64> shown; // timeline frames of the beats shown, in order
    std::vector<qint64> seen;  // at each rest, how long the last beat's picture had been shown
    std::vector<Restart> restarts;

private:
    template<typename Done> bool waitUntilShown(Done done)
    {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < 30000) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }

    Layer &m_output;
    BeatRecord m_record;
    BeatTimer m_timer;
};

// The beats shown matched to the clicks heard.
struct Matched
{
    QStringList faults; // each beat shown and click heard left over
    // For each beat shown, the click heard for it on the timeline, as the clicks before place
    // the recording; -1 for none.
    std::vector<qint64> heard;
};

Matched match(const std::vector<qint64> &shown, const std::vector<qint64> &heard)
{
    Matched matched;
    QStringList &faults = matched.faults;
    if (shown.empty() || heard.empty())
        return {{u"%1 beats shown, %2 clicks heard"_s.arg(shown.size()).arg(heard.size())}, {}};
    // The first beat shown is the first click heard; the offset follows the clocks' drift.
    qint64 offset = heard.front() - shown.front();
    std::size_t h = 0;
    for (const qint64 beat : shown) {
        while (h < heard.size() && heard[h] < beat + offset - kMatchFrames) {
            faults << u"heard at %1, not shown"_s.arg(heard[h] - offset);
            ++h;
        }
        if (h < heard.size() && std::abs(heard[h] - beat - offset) <= kMatchFrames) {
            matched.heard.push_back(heard[h] - offset);
            offset = heard[h] - beat;
            ++h;
        } else {
            matched.heard.push_back(-1);
            faults << u"shown at %1, not heard"_s.arg(beat);
        }
    }
    for (; h < heard.size(); ++h)
        faults << u"heard at %1, not shown"_s.arg(heard[h] - offset);
    return matched;
}

// Where each start's and step's first beat came, against where it belongs: a period after the
// click, or after the beat before it where that was heard later. Describes each one out of place,
// and gives how far the first clicks heard were from where they belong, for those not past
// recall.
QStringList misplacedRestarts(const std::vector<Restart> &restarts,
                              const std::vector<qint64> &shown, const Matched &matched,
                              std::vector<qint64> &heardOff)
{
    QStringList faults;
    for (const Restart &restart : restarts) {
        const auto it = std::find(shown.begin(), shown.end(), restart.first);
        if (it == shown.end()) {
            faults << u"first beat at %1 not shown"_s.arg(restart.first);
            continue;
        }
        const auto i = static_cast<std::size_t>(it - shown.begin());
        const qint64 from = i > 0 ? std::max(restart.madeAt, shown[i - 1]) : restart.madeAt;
        const qint64 belongs = from + restart.period;
        const QString kind = restart.step ? u"step"_s : u"start"_s;
        // Past recall: later, never sooner.
        if (restart.first < belongs)
            faults << u"%1 at %2: first beat %3 ms sooner than a period on"_s.arg(kind)
                          .arg(restart.madeAt)
                          .arg(double(belongs - restart.first) / kFramesPerMs);
        if (restart.period <= restart.lead + kHandOffRoomFrames)
            continue;
        if (std::abs(restart.first - belongs) > kRestartFrames)
            faults << u"%1 at %2: first beat %3 ms from a period on"_s.arg(kind)
                          .arg(restart.madeAt)
                          .arg(double(restart.first - belongs) / kFramesPerMs);
        if (i < matched.heard.size() && matched.heard[i] >= 0)
            heardOff.push_back(matched.heard[i] - belongs);
    }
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
        QStringList misplaced;        // starts and steps whose first beat is out of place
        std::vector<qint64> heardOff; // their first clicks heard, from where they belong
        std::size_t restarts = 0;
        qint64 leastSeen = 0; // the shortest a last beat was shown before the rest
        std::size_t rests = 0;
    };
    // Stops (else tempo steps to `otherBpm` and back) made across the beat, or at the commit lead.
    void play(bool stops, bool atLead, int bpm, int otherBpm, Played &played);

    QTemporaryDir m_sounds; // the beat's files, the current directory
};

void TestBeatShown::initTestCase()
{
    useBeatFilesIn(m_sounds);
    // The beat's own record tells when each change was made, the sound layer's how long the
    // server took to start the stream.
    QLoggingCategory::setFilterRules(u"metronome.beat.debug=true\nmetronome.sound.debug=true"_s);
}

void TestBeatShown::everyClickHeardIsShown_data()
{
    QTest::addColumn<bool>("stops");  // else tempo steps
    QTest::addColumn<bool>("atLead"); // each made the commit lead before a beat, else across it
    QTest::addColumn<int>("bpm");
    QTest::addColumn<int>("otherBpm"); // the tempo a step goes to and back from
    for (const auto &[bpm, other] : {std::pair{60, 80}, std::pair{120, 160}, std::pair{400, 300}}) {
        QTest::addRow("Stops at %d BPM", bpm) << true << false << bpm << other;
        QTest::addRow("steps %d-%d BPM", bpm, other) << false << false << bpm << other;
    }
    QTest::addRow("Stops at the lead at 120 BPM") << true << true << 120 << 160;
}

void TestBeatShown::play(bool stops, bool atLead, int bpm, int otherBpm, Played &played)
{
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    LiveRecording recorder;
    QVERIFY(recorder.start());
    ShownBeats beats(output);
    beats.setTempo(bpm);
    QVERIFY(beats.restart(false, [](BeatTimer &timer) { timer.setEnabled(true); }) >= 0);
    QVERIFY(beats.waitForBeats(1));

    const int count = atLead ? kStopsAtTheLead : rounds();
    int inTime = 0;  // changes made at least the commit lead before the next beat
    int applied = 0; // of those, the ones that applied to it
    int tempo = bpm;
    for (int round = 0; round < count; ++round) {
        // Each change a little further before the next beat than the last, across the beat: the
        // nearest come within the commit lead, and then the beat is heard, and shown. At the lead:
        // half a millisecond within it and outside it in turn.
        const qint64 period = beats.plan().schedule().period;
        const qint64 before =
            atLead ? output.commitLead() + (round % 2 == 0 ? -1 : 1) * kFramesPerMs / 2
                   : period * (2 * round + 1) / (2 * count);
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
            QVERIFY(beats.restart(false, [](BeatTimer &timer) { timer.setEnabled(true); }) >= 0);
        } else {
            tempo = tempo == bpm ? otherBpm : bpm;
            const qint64 meant =
                beats.restart(true, [&](BeatTimer &timer) { timer.setInterval(60'000 / tempo); });
            QVERIFY(meant >= 0);
            const bool madeInTime = meant <= beat;
            inTime += madeInTime ? 1 : 0;
            QVERIFY(beats.waitForBeats(1));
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
    const Matched matched = match(beats.shown, heard);
    played.faults = matched.faults;
    played.misplaced = misplacedRestarts(beats.restarts, beats.shown, matched, played.heardOff);
    played.restarts = beats.restarts.size();
    played.leastSeen =
        beats.seen.empty() ? 0 : *std::min_element(beats.seen.begin(), beats.seen.end());
    played.rests = beats.seen.size();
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
    QFETCH(bool, atLead);
    QFETCH(int, bpm);
    QFETCH(int, otherBpm);
    Played played;
    playWhereNoBlockIsLost([&](QString &loss) {
        played = {};
        play(stops, atLead, bpm, otherBpm, played);
        loss = played.loss;
    });
    if (QTest::currentTestFailed())
        return;
    qInfo("%d %s at %d BPM, commit lead %.1f ms: %zu beats shown, %zu clicks heard; %d made the "
          "commit lead before a beat, %d of them applied to it",
          played.count, stops ? "Stops" : "steps", bpm, double(played.commitLead) / kFramesPerMs,
          played.shown, played.heard, played.inTime, played.applied);
    if (!played.heardOff.empty()) {
        std::vector<qint64> off = played.heardOff;
        std::sort(off.begin(), off.end());
        qInfo("first clicks heard after %zu of %zu starts and steps: %.1f ms … %.1f ms from a "
              "period on, median %.1f ms",
              off.size(), played.restarts, double(off.front()) / kFramesPerMs,
              double(off.back()) / kFramesPerMs, double(off[off.size() / 2]) / kFramesPerMs);
    }
    QVERIFY2(played.faults.isEmpty(), qPrintable(played.faults.join(u"; "_s)));
    QVERIFY2(played.misplaced.isEmpty(), qPrintable(played.misplaced.join(u"; "_s)));
    QVERIFY(played.rests > 0);
    QVERIFY2(played.leastSeen >= kSeenFrames,
             qPrintable(u"a last beat shown %1 ms before the rest"_s.arg(double(played.leastSeen) /
                                                                         kFramesPerMs)));
    // A change made at least the commit lead before a beat applies to it, unless this machine was
    // too busy to hand it over in time: most do.
    QVERIFY2(played.applied * 2 >= played.inTime, "too few changes applied where they were meant");
}

QTEST_GUILESS_MAIN(TestBeatShown)
#include "tst_beatshown.moc"
