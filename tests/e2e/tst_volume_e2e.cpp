// The volume as the sound server hears it: the stored level, silence at zero, and the slider's
// arrow keys, on the real program driven through its window.

#include "../support/onsets.h"
#include "soundrun.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kRate = Onsets::kFrameRate;
constexpr qint64 kPeriod = 15984; // 180 a minute

// Describes the clicks found, as the text of a failed check.
QString heard(const std::vector<float> &samples)
{
    return Onsets::describe(Onsets::findRelative(samples));
}

// The level of each click relative to B1.wav; empty if one is not B1.wav.
std::vector<double> clickGains(const std::vector<float> &samples, const ReferenceSounds &sounds,
                               qint64 from = 0)
{
    std::vector<double> gains;
    const std::vector<qint64> onsets = Onsets::findRelative(samples);
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        // Skipped here and not cut from the samples, so the positions still count from the start
        // of the recording and each click keeps its true successor.
        if (onsets[i] < from)
            continue;
        // The last click has no successor and passes -1.
        const qint64 next = i + 1 < onsets.size() ? onsets[i + 1] : -1;
        const ReferenceSounds::Match match = sounds.identify(samples, onsets[i], next);
        // One foreign or distorted click empties the whole list, so the callers' checks on its
        // size fail instead of judging the remaining clicks.
        if (match.name != u"B1.wav"_s || match.similarity < 0.99)
            return {};
        gains.push_back(match.gain);
    }
    return gains;
}

bool startBeat(MetronomeRun &run, LiveRecording &recording)
{
    // The recording runs before the beat is started, so the first click is in it.
    if (!run.start() || !recording.start())
        return false;
    run.click(WindowPoints::kStartStop);
    return true;
}

} // namespace

class TestVolumeE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedVolumeSetsTheLevel_data();
    void storedVolumeSetsTheLevel();
    void zeroVolumeIsSilentWhileTheBeatRuns();
    void arrowKeysMoveTheLevel_data();
    void arrowKeysMoveTheLevel();
};

void TestVolumeE2E::storedVolumeSetsTheLevel_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<double>("lowest");
    QTest::addColumn<double>("highest");
    QTest::newRow("full: the file's own level") << 65535 << 0.99 << 1.01;
    // The lower limit lies above zero so that silence does not pass for a quieter click.
    QTest::newRow("16000: clearly quieter") << 16000 << 1e-4 << 0.5;
}

void TestVolumeE2E::storedVolumeSetsTheLevel()
{
    QFETCH(int, volume);
    QFETCH(double, lowest);
    QFETCH(double, highest);
    MetronomeRun run({.volume = volume});
    ReferenceSounds sounds;
    QVERIFY(sounds.load(run.file(u"B1.wav"_s)));
    LiveRecording recording;
    QVERIFY2(startBeat(run, recording), "no window or no recording");
    QVERIFY2(
        waitUntil([&] { return Onsets::findRelative(recording.samples()).size() >= 4; }, 30000),
        qPrintable(heard(recording.samples())));
    // Stopped before the samples are copied, so the gains and the failure texts below speak of the
    // same recording.
    recording.stop();

    const std::vector<float> samples = recording.samples();
    const std::vector<double> gains = clickGains(samples, sounds);
    // Also guards the next step: minmax_element on an empty list would give end iterators, which
    // must not be read.
    QVERIFY2(gains.size() >= 4, qPrintable(heard(samples)));
    const auto [quietest, loudest] = std::minmax_element(gains.begin(), gains.end());
    qInfo("volume %d: %zu clicks at %.6f to %.6f of the file's level", volume, gains.size(),
          *quietest, *loudest);
    QVERIFY2(*quietest >= lowest && *loudest <= highest,
             qPrintable(u"level %1 to %2"_s.arg(*quietest).arg(*loudest)));
    // Every click at the same level, from the first on.
    QVERIFY(*loudest - *quietest <= 0.01 * *loudest);
}

void TestVolumeE2E::zeroVolumeIsSilentWhileTheBeatRuns()
{
    MetronomeRun run({.volume = 0});
    LiveRecording recording;
    QVERIFY2(startBeat(run, recording), "no window or no recording");
    // Several periods of a running beat: digital silence.
    QVERIFY(waitUntil([&] { return recording.frames() >= 5 * kPeriod; }, 30000));
    const std::vector<float> silent = recording.samples();
    QCOMPARE(Onsets::peak(silent), 0.0f);

    // The beat was running all along: the slider raised, its clicks are heard on the beat.
    run.click(WindowPoints::kVolumeSlider);
    for (int i = 0; i < 5; ++i)
        run.key(u"Right"_s);
    QVERIFY2(waitUntil(
                 [&] {
                     const std::vector<float> all = recording.samples();
                     return Onsets::findRelative(all).size() >= 4;
                 },
                 30000),
             qPrintable(heard(recording.samples())));
    const std::vector<qint64> onsets = Onsets::findRelative(recording.samples());
    const QString description = Onsets::describe(onsets);
    // The server changes the level at whatever frame it is mixing when the key is taken, so the
    // first click heard may have begun while it still rose, and stand out a few frames late: the
    // beat is judged from the clicks after it, the first only as on its place or late within it.
    const std::vector<qint64> steady(onsets.begin() + 1, onsets.end());
    QVERIFY2(Onsets::maxDeviation(steady, kPeriod) <= kBeatToleranceFrames,
             qPrintable(description));
    const qint64 firstPlace = onsets[1] - kPeriod;
    QVERIFY2(onsets[0] >= firstPlace - kBeatToleranceFrames && onsets[0] < firstPlace + kPeriod / 2,
             qPrintable(description));
    QVERIFY(onsets.front() >= static_cast<qint64>(silent.size()));
}

void TestVolumeE2E::arrowKeysMoveTheLevel_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("louder");
    QTest::newRow("Left from full: quieter") << 65535 << u"Left"_s << false;
    QTest::newRow("Right from 16000: louder") << 16000 << u"Right"_s << true;
}

void TestVolumeE2E::arrowKeysMoveTheLevel()
{
    QFETCH(int, volume);
    QFETCH(QString, key);
    QFETCH(bool, louder);
    MetronomeRun run({.volume = volume});
    ReferenceSounds sounds;
    QVERIFY(sounds.load(run.file(u"B1.wav"_s)));
    LiveRecording recording;
    QVERIFY2(startBeat(run, recording), "no window or no recording");
    QVERIFY2(
        waitUntil([&] { return Onsets::findRelative(recording.samples()).size() >= 2; }, 30000),
        qPrintable(heard(recording.samples())));

    // A click on the slider gives it the keyboard (and may move it by a page of 2: nothing
    // to hear).
    run.click(WindowPoints::kVolumeSlider);
    for (int i = 0; i < 5; ++i)
        run.key(key);
    // Where the recording stood once the keys were sent. A click within one period of this point
    // may still have the old level, so only later ones count: with 100000 here, those from 115984
    // on.
    const qint64 changed = recording.frames();
    QVERIFY(waitUntil(
        [&] {
            // Searches the whole recording each time and looks at the last click alone; once that
            // lies past the limit, the list of later clicks below has at least one entry to offer.
            const std::vector<qint64> onsets = Onsets::findRelative(recording.samples());
            return !onsets.empty() && onsets.back() > changed + kPeriod;
        },
        30000));
    recording.stop();

    const std::vector<float> samples = recording.samples();
    // Holds the clicks of the whole recording, of which only the first is used as the old level.
    // At least three are expected: the two awaited before the keys and one after.
    const std::vector<double> before = clickGains(samples, sounds);
    const std::vector<double> after = clickGains(samples, sounds, changed + kPeriod);
    QVERIFY2(before.size() >= 3 && !after.empty(), qPrintable(heard(samples)));
    qInfo("%s ×5: level %.6f, then %.6f", qPrintable(key), before.front(), after.back());
    // A margin of 5 % keeps small differences in measurement from passing as a change: from a
    // level of 1.0, Left must bring it below 0.95; from 0.2, Right must bring it above 0.21.
    if (louder)
        QVERIFY2(after.back() > before.front() * 1.05, qPrintable(heard(samples)));
    else
        QVERIFY2(after.back() < before.front() * 0.95, qPrintable(heard(samples)));
}

QTEST_GUILESS_MAIN(TestVolumeE2E)
#include "tst_volume_e2e.moc"
