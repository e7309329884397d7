// Changes made just before a beat, as the sound server hears them: a tempo step, a Stop or a new
// accent style applies to the very next beat, the accent cycle never slips, and a stall of the
// whole program costs no click.
//
// A click reaches the program a little after it is sent, and the recording lags what is heard a
// little, so each test aims at a moment before a beat and then works out from the recording when
// the change really took effect: a tempo step's new period shows it to the frame, and a Stop or a
// style click is followed a fixed time later by a Start or a tempo step that shows it in turn.

#include "../support/onsets.h"
#include "../support/testkit.h"
#include "soundrun.h"

#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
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
// How far off the margin of a change can be when it is told from a second click: two clicks sent a
// fixed time apart reach the program a few milliseconds more or less apart on this desktop, and
// up to about ten when other tests load the machine. Such changes are held to this much more; a
// tempo step's own margin is exact, and the sound output's tests time changes to the frame.
constexpr qint64 kTwoClickUncertainty = 10 * kFramesPerMs;
// The gap between a change and the click that shows when it was made.
constexpr int kGapMs = 150;
constexpr qint64 kGap = kGapMs * kFramesPerMs;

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
    for (const int marginMs : {70, 45, 30, 20, 14, 10, 6, 20, 12}) {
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

void TestChangesE2E::stopJustBeforeABeatSilencesIt()
{
    const qint64 period = TestKit::beatPeriodFrames(180);
    PlayingRun playing({.tempo = 180});
    auto &[run, recording] = playing;
    QVERIFY2(playing.start(3), "the window did not appear or the beat was not heard");

    QStringList rounds;
    int shown = 0;
    Aim aim;
    for (int round = 0; round < 10 && shown < 3; ++round) {
        const qint64 aimed = aim.waitFor(recording, period, 24 + 4 * (round % 3));
        QVERIFY(aimed >= 0);
        // Stop, and Start again a fixed time later: the new first beat shows when Start took
        // effect, and so when Stop did.
        run.clickThen(WindowPoints::kStartStop, kGapMs, WindowPoints::kStartStop);
        waitForFrames(recording, aimed + kGap + 5 * period / 2);

        const std::vector<qint64> onsets = onsetsIn(recording.samples());
        const auto restarted = std::find_if(onsets.begin(), onsets.end(),
                                            [&](qint64 o) { return o > aimed + period / 2; });
        QVERIFY2(restarted != onsets.end(), qPrintable(Onsets::describe(onsets)));
        const qint64 stoppedAt = *restarted - period - kGap - kCommitLead;
        const auto lastBefore = std::find_if(
            onsets.rbegin(), onsets.rend(), [&](qint64 o) { return o <= stoppedAt + kCommitLead; });
        QVERIFY(lastBefore != onsets.rend());
        const qint64 withdrawn = *lastBefore + period;
        const qint64 margin = withdrawn - stoppedAt;
        aim.learn(margin);
        const bool silent = std::none_of(onsets.begin(), onsets.end(), [&](qint64 o) {
            return o > *lastBefore && o < *restarted;
        });
        rounds << u"%1 ms: %2"_s.arg(double(margin) / kFramesPerMs, 0, 'f', 1)
                      .arg(silent ? u"silent"_s : u"heard"_s);
        if (margin >= kShortlyBefore + kTwoClickUncertainty && margin <= kLongBefore) {
            QVERIFY2(silent, qPrintable(u"Stop %1 ms before a beat did not silence it; %2"_s
                                            .arg(double(margin) / kFramesPerMs)
                                            .arg(Onsets::describe(onsets))));
            ++shown;
        }
    }
    qInfo("Stop before the next beat: %s", qPrintable(rounds.join(u"; "_s)));
    QVERIFY2(shown >= 3, "too few stops landed shortly before a beat to tell");
}

void TestChangesE2E::styleJustBeforeAnAccentIsHeardOnIt()
{
    PlayingRun playing({.tempo = 180, .accentOn = true, .accentInterval = 4, .style = 1});
    auto &[run, recording] = playing;
    ReferenceSounds sounds;
    QVERIFY(loadSounds(sounds, run));
    QVERIFY2(playing.start(1), "the window did not appear or the beat was not heard");

    int tempo = 180;
    int style = 1;
    QStringList rounds;
    int shown = 0;
    Aim aim;
    for (int round = 0; round < 12 && shown < 3; ++round) {
        // Wait until the next beat is an accent (every 4th heard), then aim just before it.
        const qint64 period = TestKit::beatPeriodFrames(tempo);
        QVERIFY(waitUntil([&] { return onsetsIn(recording.samples()).size() % 4 == 3; }, 30000));
        const qint64 aimed = aim.waitFor(recording, period, 26 + 4 * (round % 3));
        if (onsetsIn(recording.samples()).size() % 4 != 3)
            continue; // the aim went past the accent
        style = style == 1 ? 2 : 1;
        const QPoint arrow = tempo == 180 ? WindowPoints::kTempoUp : WindowPoints::kTempoDown;
        run.clickThen(WindowPoints::style(style), kGapMs, arrow);
        tempo = tempo == 180 ? 181 : 180;
        waitForFrames(recording, aimed + kGap + 5 * TestKit::beatPeriodFrames(tempo) / 2);

        const std::vector<float> samples = recording.samples();
        const std::vector<qint64> onsets = onsetsIn(samples);
        const auto accent = std::find_if(onsets.begin(), onsets.end(),
                                         [&](qint64 o) { return o > aimed - period / 2; });
        QVERIFY2(accent != onsets.end() && accent + 1 != onsets.end(),
                 qPrintable(Onsets::describe(onsets)));
        // The step after the style click restarted the period: the click after it shows when.
        const qint64 styledAt =
            *(accent + 1) - TestKit::beatPeriodFrames(tempo) - kGap - kCommitLead;
        const qint64 margin = *accent - styledAt;
        aim.learn(margin);
        const QString expected = u"B%1.wav"_s.arg(style + 1);
        const QString got = sounds.identify(samples, *accent, *(accent + 1)).name;
        rounds << u"%1 ms: %2"_s.arg(double(margin) / kFramesPerMs, 0, 'f', 1).arg(got);
        if (margin >= kShortlyBefore + kTwoClickUncertainty && margin <= kLongBefore) {
            QVERIFY2(got == expected,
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
