// The beat as the sound server hears it: exact periods, the accent cycle, Start and Stop, and the
// tempo arrows, on the real program driven through its window.

#include "../support/onsets.h"
#include "../support/testkit.h"
#include "soundrun.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kRate = Onsets::kFrameRate;
constexpr qint64 kToleranceFrames = kBeatToleranceFrames;

std::size_t onsetCount(const LiveRecording &recording)
{
    return Onsets::findRelative(recording.samples()).size();
}

// The last `count` intervals of the recording, all at `period`.
bool endsOnPeriod(const LiveRecording &recording, qint64 period, std::size_t count)
{
    const std::vector<qint64> onsets = Onsets::findRelative(recording.samples());
    if (onsets.size() < count + 1)
        return false;
    const std::vector<qint64> last(onsets.end() - static_cast<std::ptrdiff_t>(count + 1),
                                   onsets.end());
    return Onsets::maxDeviation(last, period) <= kToleranceFrames;
}

QString heard(const LiveRecording &recording)
{
    return Onsets::describe(Onsets::findRelative(recording.samples()));
}

bool loadSounds(ReferenceSounds &sounds, const MetronomeRun &run)
{
    for (const QString &name : {u"B1.wav"_s, u"B2.wav"_s, u"B3.wav"_s, u"B4.wav"_s, u"B5.wav"_s}) {
        if (!sounds.load(run.file(name)))
            return false;
    }
    return true;
}

} // namespace

class TestBeatE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startPlaysAccentedBeatAndStopSilences();
    void tempoArrowsChangeThePeriod_data();
    void tempoArrowsChangeThePeriod();
};

void TestBeatE2E::startPlaysAccentedBeatAndStopSilences()
{
    const qint64 period = TestKit::beatPeriodFrames(180);
    MetronomeRun run({.tempo = 180,
                      .accentOn = true,
                      .accentInterval = 4,
                      .volume = 65535,
                      .style = 2,
                      .beatRecord = true});
    ReferenceSounds sounds;
    QVERIFY(loadSounds(sounds, run));
    QVERIFY2(run.start(), "the window did not appear");
    LiveRecording recording;
    QVERIFY2(recording.start(), "nothing recorded from the test sink");

    const qint64 beforeStart = recording.frames();
    run.click(WindowPoints::kStartStop);
    const qint64 startFrame = recording.frames();
    QVERIFY2(waitUntil([&] { return onsetCount(recording) >= 13; }, 30000),
             qPrintable(heard(recording)));
    const std::size_t stops = run.beatRecord().changes(u"running"_s);
    run.click(WindowPoints::kStartStop);
    const std::optional<BeatRecord::Made> stopped = waitForMade(run, u"running"_s, stops);
    QVERIFY2(stopped && !stopped->running, qPrintable(run.errorOutput()));
    const qint64 stopFrame = recording.frames();
    // Long enough after Stop for a beat that goes on to be heard several times.
    QVERIFY(waitUntil([&] { return recording.frames() >= stopFrame + 2 * kRate; }, 30000));
    recording.stop();
    QCOMPARE(run.isRunning(), true);

    const std::vector<float> samples = recording.samples();
    const std::vector<qint64> onsets = Onsets::findRelative(samples);
    const QString clicks = Onsets::describe(onsets);
    QVERIFY2(onsets.size() >= 13, qPrintable(clicks));

    const qint64 deviation = Onsets::maxDeviation(onsets, period);
    qInfo("%zu clicks, period %lld frames, largest deviation %lld frames (%.3f ms)", onsets.size(),
          period, deviation, 1000.0 * static_cast<double>(deviation) / kRate);
    QVERIFY2(deviation <= kToleranceFrames, qPrintable(clicks));

    // Each beat shown was heard.
    const BeatRecord record = run.beatRecord();
    const QString mismatch = shownMismatch(record, onsets);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch + u": "_s + clicks));
    const std::optional<qint64> offset = record.offsetInto(onsets);
    QVERIFY2(offset, qPrintable(clicks));

    // About one period after the press, which came between the two readings of the recording:
    // the press reaches the program a little after xdotool returns, the recording file lags the
    // server a little, and the server's monitor hears a sound a little before a sound card
    // would. Loose, but a click on the press itself or a first beat left out falls outside.
    const qint64 firstDelayMs = (onsets.front() - startFrame) * 1000 / kRate;
    qInfo("first click %lld ms after the Start click", firstDelayMs);
    QVERIFY2(onsets.front() - beforeStart >= period / 2 && firstDelayMs <= 600,
             qPrintable(u"first click %1 ms after Start"_s.arg(firstDelayMs)));

    double worstSimilarity = 1.0;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        const qint64 next = i + 1 < onsets.size() ? onsets[i + 1] : -1;
        const ReferenceSounds::Match match = sounds.identify(samples, onsets[i], next);
        const QString expected = (i + 1) % 4 == 0 ? u"B3.wav"_s : u"B1.wav"_s;
        QVERIFY2(match.name == expected && match.similarity > 0.99,
                 qPrintable(u"click %1 at %2: %3 (similarity %4), expected %5"_s.arg(i + 1)
                                .arg(onsets[i])
                                .arg(match.name)
                                .arg(match.similarity)
                                .arg(expected)));
        worstSimilarity = std::min(worstSimilarity, match.similarity);
    }
    qInfo("lowest similarity of a click to its sound: %.6f", worstSimilarity);

    // After Stop: no new click, the last heard the last beat the output played when it took the
    // Stop (one already on its way), and once it has rung out to its end, digital silence.
    const qint64 last = onsets.back();
    QVERIFY2(std::abs(last - *offset - stopped->lastBeat) <= kToleranceFrames,
             qPrintable(
                 u"click at %1 after Stop at %2, the output's last beat at %3"_s.arg(last - *offset)
                     .arg(stopFrame - *offset)
                     .arg(stopped->lastBeat)));
    const qint64 lastLength = sounds.length(sounds.identify(samples, last).name);
    const float after = Onsets::peak(samples, last + lastLength);
    QVERIFY2(after == 0.0f, qPrintable(u"sound after the last click's end: peak %1"_s.arg(after)));
}

void TestBeatE2E::tempoArrowsChangeThePeriod_data()
{
    QTest::addColumn<QPoint>("arrow");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<qint64>("period");
    QTest::newRow("up three times: 183, 327 ms")
        << WindowPoints::kTempoUp << 3 << 183 << qint64{15696};
    QTest::newRow("down twice: 178, 337 ms")
        << WindowPoints::kTempoDown << 2 << 178 << qint64{16176};
}

void TestBeatE2E::tempoArrowsChangeThePeriod()
{
    QFETCH(QPoint, arrow);
    QFETCH(int, clicks);
    QFETCH(int, tempo);
    QFETCH(qint64, period);

    MetronomeRun run({.tempo = 180});
    QVERIFY2(run.start(), "the window did not appear");
    LiveRecording recording;
    QVERIFY2(recording.start(), "nothing recorded from the test sink");
    run.click(WindowPoints::kStartStop);
    QVERIFY2(waitUntil([&] { return onsetCount(recording) >= 3; }, 30000),
             qPrintable(heard(recording)));
    QVERIFY2(endsOnPeriod(recording, TestKit::beatPeriodFrames(180), 2),
             qPrintable(heard(recording)));

    // Single clicks, each a press and a release: no hold, so one step each.
    for (int i = 0; i < clicks; ++i)
        run.click(arrow);
    const qint64 changedFrame = recording.frames();
    QVERIFY2(waitUntil([&] { return endsOnPeriod(recording, period, 5); }, 30000),
             qPrintable(heard(recording)));
    recording.stop();

    const std::vector<qint64> onsets = Onsets::findRelative(recording.samples());
    std::vector<qint64> after;
    for (const qint64 onset : onsets) {
        if (onset > changedFrame)
            after.push_back(onset);
    }
    // From the first click after the change on, the beat keeps the new period.
    QVERIFY2(after.size() >= 3, qPrintable(Onsets::describe(onsets)));
    const std::vector<qint64> steady(after.begin() + 1, after.end());
    const qint64 deviation = Onsets::maxDeviation(steady, period);
    qInfo("tempo %d: %zu clicks at %lld frames, largest deviation %lld frames", tempo,
          steady.size(), period, deviation);
    QVERIFY2(deviation <= kToleranceFrames, qPrintable(Onsets::describe(onsets)));

    QVERIFY2(run.close(), "the program did not close normally");
    QCOMPARE(run.storedSetting(u"LeTempo"_s), QString::number(tempo));
}

QTEST_GUILESS_MAIN(TestBeatE2E)
#include "tst_beat_e2e.moc"
