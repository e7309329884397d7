// Changes made just before a beat, as the sound server hears them: a tempo step, a Stop or a new
// accent style applies to the very next beat, the accent cycle never slips, and a stall of the
// whole program costs no click.
//
// A click reaches the program a little after it is sent, and the recording lags what is heard a
// little, so each test aims at a moment before a beat and then learns when the change really was
// made: a tempo step's new period shows it to the frame, and for a Stop or a style click the
// program's own record of its beat says it (RunSettings::beatRecord).

#include "../support/onsets.h"
#include "../support/testkit.h"
#include "soundrun.h"

#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kRate = Onsets::kFrameRate;
constexpr qint64 kFramesPerMs = kRate / 1000;
// A change takes effect this long after it is made: what the sound server may already have mixed
// by then is past recall. The margins below are from when a change was made.
constexpr qint64 kCommitLead = 5 * kFramesPerMs;
// The changes this test means: made at least this long before the beat.
constexpr qint64 kShortlyBefore = 10 * kFramesPerMs;
constexpr qint64 kLongBefore = 100 * kFramesPerMs;
// Each test goes on until three changes landed between those and were handed over in time, which
// a busy machine makes happen less often: it takes more tries there, up to this many.
constexpr int kMostTries = 30;

std::vector<qint64> onsetsIn(const std::vector<float> &samples)
{
    return Onsets::find(samples, 0.05f);
}

// The latest click in the recording, or -1.
qint64 latestOnset(const LiveRecording &recording, qint64 period)
{
    const auto [first, tail] = recording.tail(2 * period);
    const std::vector<qint64> onsets = onsetsIn(tail);
    return onsets.empty() ? -1 : first + onsets.back();
}

// Waits until about `marginMs` before the next beat of the grid the recording shows; returns that
// beat's frame (-1 when nothing is heard).
qint64 waitUntilBeforeNextBeat(const LiveRecording &recording, qint64 period, int marginMs)
{
    const qint64 last = latestOnset(recording, period);
    if (last < 0)
        return -1;
    qint64 next = last + period;
    const qint64 lead = marginMs * kFramesPerMs;
    while (recording.frames() > next - lead)
        next += period;
    QDeadlineTimer deadline(10000);
    while (recording.frames() < next - lead && !deadline.hasExpired())
        QThread::usleep(300);
    return next;
}

// Learns how much sooner than the recording shows it a click must be sent to land where aimed:
// the delay of a click depends on the machine (a sanitizer build is slower).
class Aim
{
public:
    // Waits until the moment to click for a change made `marginMs` before the next beat; returns
    // that beat's frame (-1 when nothing is heard).
    qint64 waitFor(const LiveRecording &recording, qint64 period, int marginMs)
    {
        m_aimedMs = marginMs;
        return waitUntilBeforeNextBeat(recording, period, marginMs + m_lagMs);
    }
    // The change was made `margin` frames before the beat: aim better next time.
    void learn(qint64 margin)
    {
        const int achievedMs = static_cast<int>(margin / kFramesPerMs);
        m_lagMs = std::clamp(m_lagMs + m_aimedMs - achievedMs, -30, 150);
    }

private:
    int m_lagMs = 0;
    int m_aimedMs = 0;
};

// How long before the beat it withdrew a tempo step was made, from the clicks around it: the
// first click after the step comes one new period after it took effect. Negative when the step
// came after the beat aimed at.
qint64 stepMargin(const std::vector<qint64> &onsets, qint64 aimed, qint64 before, qint64 after)
{
    const auto previous = std::find_if(onsets.rbegin(), onsets.rend(),
                                       [&](qint64 o) { return o <= aimed - before / 2; });
    if (previous == onsets.rend() || previous == onsets.rbegin())
        return std::numeric_limits<qint64>::min();
    auto next = previous.base(); // the first click after the previous one
    if (std::abs(*next - *previous - before) <= 2 && next + 1 != onsets.end())
        ++next; // the beat aimed at was heard: the step came after it
    const qint64 tookEffect = *next - after;
    return *previous + before - tookEffect + kCommitLead;
}

void waitForFrames(const LiveRecording &recording, qint64 frame)
{
    QVERIFY(waitUntil([&] { return recording.frames() >= frame; }, 30000));
}

bool loadSounds(ReferenceSounds &sounds, const MetronomeRun &run)
{
    for (const QString &name : {u"B1.wav"_s, u"B2.wav"_s, u"B3.wav"_s, u"B4.wav"_s, u"B5.wav"_s}) {
        if (!sounds.load(run.file(name)))
            return false;
    }
    return true;
}

// The program running from the given settings, recorded, its beat started and heard `beats` times.
struct PlayingRun
{
    explicit PlayingRun(const RunSettings &settings)
        : run(settings)
    {}

    bool start(std::size_t beats)
    {
        if (!run.start() || !recording.start())
            return false;
        run.click(WindowPoints::kStartStop);
        return waitUntil([&] { return onsetsIn(recording.samples()).size() >= beats; }, 30000);
    }

    MetronomeRun run;
    LiveRecording recording;
};

QString names(const std::vector<QString> &heard)
{
    QStringList list;
    for (const QString &name : heard)
        list << name.left(2);
    return list.join(u' ');
}

} // namespace

class TestChangesE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accentCycleSurvivesTempoSteps();
    void stopJustBeforeABeatSilencesIt();
    void styleJustBeforeAnAccentIsHeardOnIt();
    void stallOfTheProgramCostsNoClick();
};

void TestChangesE2E::accentCycleSurvivesTempoSteps()
{
    PlayingRun playing({.tempo = 180, .accentOn = true, .accentInterval = 4, .style = 2});
    auto &[run, recording] = playing;
    ReferenceSounds sounds;
    QVERIFY(loadSounds(sounds, run));
    QVERIFY2(playing.start(3), "the window did not appear or the beat was not heard");

    // Steps up and down by one, each aimed a little closer before a beat.
    int tempo = 180;
    Aim aim;
    QStringList margins;
    int shortlyBefore = 0;
    constexpr int kMargins[] = {70, 45, 30, 20, 14, 10, 6, 20, 12};
    for (int step = 0; step < kMostTries && (step < int(std::size(kMargins)) || shortlyBefore < 3);
         ++step) {
        const int marginMs = kMargins[step % std::size(kMargins)];
        const qint64 before = TestKit::beatPeriodFrames(tempo);
        const qint64 aimed = aim.waitFor(recording, before, marginMs);
        QVERIFY(aimed >= 0);
        run.clickAtOnce(tempo == 180 ? WindowPoints::kTempoUp : WindowPoints::kTempoDown);
        tempo = tempo == 180 ? 181 : 180;
        const qint64 after = TestKit::beatPeriodFrames(tempo);
        waitForFrames(recording, aimed + 2 * after + before / 2);
        const qint64 margin = stepMargin(onsetsIn(recording.samples()), aimed, before, after);
        aim.learn(margin);
        margins << QString::number(double(margin) / kFramesPerMs, 'f', 1);
        if (margin >= kShortlyBefore && margin <= kLongBefore)
            ++shortlyBefore;
    }
    run.click(WindowPoints::kStartStop);
    waitForFrames(recording, recording.frames() + kRate);
    recording.stop();

    const std::vector<float> samples = recording.samples();
    const std::vector<qint64> onsets = onsetsIn(samples);
    std::vector<QString> heard;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        const qint64 next = i + 1 < onsets.size() ? onsets[i + 1] : -1;
        const ReferenceSounds::Match match = sounds.identify(samples, onsets[i], next);
        QVERIFY2(match.similarity > 0.99, qPrintable(u"click %1: %2"_s.arg(i).arg(match.name)));
        heard.push_back(match.name);
    }
    qInfo("heard: %s", qPrintable(names(heard)));
    // Every 4th click heard is the accent, and no other: the cycle counts the beats heard.
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const QString expected = (i + 1) % 4 == 0 ? u"B3.wav"_s : u"B1.wav"_s;
        QVERIFY2(heard[i] == expected,
                 qPrintable(u"click %1 is %2: %3"_s.arg(i + 1).arg(heard[i], names(heard))));
    }

    qInfo("steps made this many ms before the beat they withdrew: %s",
          qPrintable(margins.join(u", "_s)));
    QVERIFY2(shortlyBefore >= 3, "too few steps landed shortly before a beat to tell");
}

// Each Stop is made some milliseconds before a beat. The program's own record says when it was
// made, the frame it was meant for, and the last beat the output played; the recording must hold
// that beat and nothing after it. A Stop made well before the beat must withdraw the beat, unless
// the record shows the output got it too late (a machine too busy to hand it over in time).
void TestChangesE2E::stopJustBeforeABeatSilencesIt()
{
    const qint64 period = TestKit::beatPeriodFrames(180);
    PlayingRun playing({.tempo = 180, .beatRecord = true});
    auto &[run, recording] = playing;
    QVERIFY2(playing.start(3), "the window did not appear or the beat was not heard");

    QStringList rounds;
    int shown = 0;
    Aim aim;
    for (int round = 0; round < kMostTries && shown < 3; ++round) {
        const qint64 aimed = aim.waitFor(recording, period, 14 + 4 * (round % 3));
        QVERIFY(aimed >= 0);
        const std::size_t stops = run.beatRecord().changes(u"running"_s);
        run.clickAtOnce(WindowPoints::kStartStop);
        const std::optional<BeatRecord::Made> made = waitForMade(run, u"running"_s, stops);
        QVERIFY2(made && !made->running, qPrintable(run.errorOutput()));
        const BeatRecord record = run.beatRecord();
        const BeatRecord::Change stop = *record.lastChange(u"running"_s);
        waitForFrames(recording, aimed + 2 * period);

        const std::vector<qint64> onsets = onsetsIn(recording.samples());
        const std::optional<qint64> offset = record.offsetInto(onsets);
        QVERIFY2(offset, qPrintable(Onsets::describe(onsets)));
        // The recording holds the last beat the output played, and nothing after it.
        const qint64 last = made->lastBeat + *offset;
        const bool lastHeard = std::any_of(onsets.begin(), onsets.end(), [&](qint64 o) {
            return std::abs(o - last) <= kBeatToleranceFrames;
        });
        const bool silentAfter = std::none_of(onsets.begin(), onsets.end(),
                                              [&](qint64 o) { return o > last + period / 2; });
        QVERIFY2(lastHeard && silentAfter,
                 qPrintable(u"the output's last beat at %1, heard: %2"_s.arg(last).arg(
                     Onsets::describe(onsets))));

        // The beat the Stop was made before, and how long before.
        const qint64 beat = made->lastBeat > stop.madeAt ? made->lastBeat : made->lastBeat + period;
        const qint64 margin = beat - stop.madeAt;
        aim.learn(margin);
        const bool withdrawn = beat > made->lastBeat;
        const bool handedOverLate = made->lastBeat > stop.meantFor;
        rounds << u"%1 ms: %2"_s.arg(double(margin) / kFramesPerMs, 0, 'f', 1)
                      .arg(withdrawn
                               ? u"silent"_s
                               : (handedOverLate ? u"heard, handed over late"_s : u"heard"_s));
        if (margin >= kShortlyBefore && margin <= kLongBefore && !handedOverLate) {
            QVERIFY2(withdrawn, qPrintable(u"Stop %1 ms before a beat did not silence it; %2"_s
                                               .arg(double(margin) / kFramesPerMs)
                                               .arg(Onsets::describe(onsets))));
            ++shown;
        }
        // Start again for the next round.
        const std::size_t heard = onsets.size();
        run.clickAtOnce(WindowPoints::kStartStop);
        QVERIFY(
            waitUntil([&] { return onsetsIn(recording.samples()).size() >= heard + 2; }, 30000));
    }
    qInfo("Stop before the next beat: %s", qPrintable(rounds.join(u"; "_s)));
    QVERIFY2(shown >= 3, "too few stops landed shortly before a beat to tell");
}

// Each style click is made some milliseconds before an accent. The program's record says when,
// and from which beat the output plays the new style; the accent heard must be the style the
// record gives it. A click made well before the accent must change it, unless the record shows
// the output got it too late.
void TestChangesE2E::styleJustBeforeAnAccentIsHeardOnIt()
{
    const qint64 period = TestKit::beatPeriodFrames(180);
    PlayingRun playing(
        {.tempo = 180, .accentOn = true, .accentInterval = 4, .style = 1, .beatRecord = true});
    auto &[run, recording] = playing;
    ReferenceSounds sounds;
    QVERIFY(loadSounds(sounds, run));
    QVERIFY2(playing.start(1), "the window did not appear or the beat was not heard");

    int style = 1;
    QStringList rounds;
    int shown = 0;
    Aim aim;
    for (int round = 0; round < kMostTries && shown < 3; ++round) {
        // Wait until the next beat is an accent (every 4th heard), then aim just before it.
        QVERIFY(waitUntil([&] { return onsetsIn(recording.samples()).size() % 4 == 3; }, 30000));
        const qint64 aimed = aim.waitFor(recording, period, 14 + 4 * (round % 3));
        if (onsetsIn(recording.samples()).size() % 4 != 3)
            continue; // the aim went past the accent
        const int before = style;
        style = style == 1 ? 2 : 1;
        const std::size_t clicks = run.beatRecord().changes(u"accent"_s);
        run.clickAtOnce(WindowPoints::style(style));
        const std::optional<BeatRecord::Made> made = waitForMade(run, u"accent"_s, clicks);
        QVERIFY2(made, qPrintable(run.errorOutput()));
        const BeatRecord record = run.beatRecord();
        const BeatRecord::Change change = *record.lastChange(u"accent"_s);
        waitForFrames(recording, aimed + 2 * period);

        const std::vector<float> samples = recording.samples();
        const std::vector<qint64> onsets = onsetsIn(samples);
        const std::optional<qint64> offset = record.offsetInto(onsets);
        QVERIFY2(offset, qPrintable(Onsets::describe(onsets)));
        const auto accent = std::find_if(onsets.begin(), onsets.end(),
                                         [&](qint64 o) { return o > aimed - period / 2; });
        QVERIFY2(accent != onsets.end() && accent + 1 != onsets.end(),
                 qPrintable(Onsets::describe(onsets)));
        // The accent heard is the style the output's plan gives it.
        const qint64 accentFrame = *accent - *offset;
        const bool newStyle = accentFrame >= made->nextBeatFrame() - kBeatToleranceFrames;
        const QString expected = u"B%1.wav"_s.arg((newStyle ? style : before) + 1);
        const QString got = sounds.identify(samples, *accent, *(accent + 1)).name;
        QVERIFY2(got == expected,
                 qPrintable(
                     u"the accent at %1 is %2, the output's plan says %3 from %4"_s.arg(accentFrame)
                         .arg(got, expected)
                         .arg(made->nextBeatFrame())));

        const qint64 margin = accentFrame - change.madeAt;
        aim.learn(margin);
        // On time, the new style starts at the first beat after the frame it was meant for.
        const bool handedOverLate = made->nextBeatFrame() - made->period > change.meantFor;
        rounds << u"%1 ms: %2%3"_s.arg(double(margin) / kFramesPerMs, 0, 'f', 1)
                      .arg(got, handedOverLate ? u", handed over late"_s : QString());
        if (margin >= kShortlyBefore && margin <= kLongBefore && !handedOverLate) {
            QVERIFY2(newStyle,
                     qPrintable(u"style %1 clicked %2 ms before an accent: %3"_s.arg(style)
                                    .arg(double(margin) / kFramesPerMs)
                                    .arg(got)));
            ++shown;
        }
    }
    qInfo("accent after a style click: %s", qPrintable(rounds.join(u"; "_s)));
    QVERIFY2(shown >= 3, "too few style clicks landed shortly before an accent to tell");
}

void TestChangesE2E::stallOfTheProgramCostsNoClick()
{
    const qint64 period = TestKit::beatPeriodFrames(180);
    PlayingRun playing({.tempo = 180});
    auto &[run, recording] = playing;
    QVERIFY2(playing.start(3), "the window did not appear or the beat was not heard");

    // The whole program stopped for 300 ms, twice, at different moments of the beat.
    for (const int offsetMs : {0, 170}) {
        QThread::msleep(static_cast<unsigned long>(offsetMs));
        const qint64 stoppedAt = recording.frames();
        QCOMPARE(::kill(static_cast<pid_t>(run.pid()), SIGSTOP), 0);
        QThread::msleep(300);
        QCOMPARE(::kill(static_cast<pid_t>(run.pid()), SIGCONT), 0);
        waitForFrames(recording, stoppedAt + 3 * period);
    }
    run.click(WindowPoints::kStartStop);
    waitForFrames(recording, recording.frames() + kRate / 2);
    recording.stop();

    const std::vector<qint64> onsets = onsetsIn(recording.samples());
    const qint64 deviation = Onsets::maxDeviation(onsets, period);
    qInfo("%zu clicks through two stalls of 300 ms, largest deviation %lld frames", onsets.size(),
          deviation);
    QVERIFY2(deviation <= kBeatToleranceFrames, qPrintable(Onsets::describe(onsets)));
    QVERIFY(run.isRunning());
}

QTEST_GUILESS_MAIN(TestChangesE2E)
#include "tst_changes_e2e.moc"
