// The recording analysis the sound tests rely on, on made-up recordings: a fault in it would
// hide the program's own.

#include "../support/onsets.h"

#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace {

// A decaying tone, loudest at its first sample like the program's clicks.
std::vector<float> tone(double frequency, qint64 frames, float level = 0.9f)
{
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (qint64 i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / Onsets::kFrameRate;
        // A cosine starts at its peak, so sample 0 equals `level`; a sine would start at zero and
        // blur where the sound begins. The decay divides the level by e every 10 ms.
        samples[static_cast<std::size_t>(i)] = static_cast<float>(
            level * std::exp(-t / 0.01) * std::cos(2 * std::numbers::pi * frequency * t));
    }
    return samples;
}

// Mixes `sound` in by adding, so overlapping sounds sum. A negative `length` means the whole
// sound; what would run past the end of the recording is dropped. `at` must not be negative, and
// `length` must not exceed the sound's size.
void place(std::vector<float> &recording, const std::vector<float> &sound, qint64 at,
           float gain = 1.0f, qint64 length = -1)
{
    const auto count = length < 0 ? static_cast<qint64>(sound.size()) : length;
    for (qint64 i = 0; i < count && at + i < static_cast<qint64>(recording.size()); ++i)
        recording[static_cast<std::size_t>(at + i)] += gain * sound[static_cast<std::size_t>(i)];
}

bool writeWave(const QString &path, const std::vector<float> &samples)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(Onsets::kFrameRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    // Counted in frames, which equal samples only because the file is mono. Closing before the
    // return leaves the file complete for the reader that loads it next.
    const sf_count_t written =
        sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return written == static_cast<sf_count_t>(samples.size());
}

} // namespace

// Qt Test runs each `_data` slot first, then the slot of the same name once per row.
class TestOnsets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsEachClickOnItsFirstSample_data();
    void findsEachClickOnItsFirstSample();
    void identifiesTheSoundAndItsLevel_data();
    void identifiesTheSoundAndItsLevel();
};

void TestOnsets::findsEachClickOnItsFirstSample_data()
{
    QTest::addColumn<std::vector<qint64>>("at");
    QTest::addColumn<float>("quietGain"); // of every other click
    QTest::addColumn<qint64>("recordingStart");
    QTest::addColumn<std::vector<qint64>>("expected");
    QTest::newRow("steady clicks") << std::vector<qint64>{3000, 18984, 34968} << 1.0f << qint64{0}
                                   << std::vector<qint64>{3000, 18984, 34968};
    QTest::newRow("every other click 20 dB quieter")
        << std::vector<qint64>{3000, 18984, 34968} << 0.1f << qint64{0}
        << std::vector<qint64>{3000, 18984, 34968};
    // The cut removes frames 0 to 99, leaving only the first click's tail; the second moves from
    // 16984 to 16884.
    QTest::newRow("recording starts inside a click: not counted")
        << std::vector<qint64>{0, 16984} << 1.0f << qint64{100} << std::vector<qint64>{16884};
}

void TestOnsets::findsEachClickOnItsFirstSample()
{
    QFETCH(std::vector<qint64>, at);
    QFETCH(float, quietGain);
    QFETCH(qint64, recordingStart);
    QFETCH(std::vector<qint64>, expected);
    std::vector<float> recording(48000);
    // Clicks at odd indexes take `quietGain`: with three clicks, just the one at 18984. Each lasts
    // 2880 frames, well under the spacing, so none overlap.
    for (std::size_t i = 0; i < at.size(); ++i)
        place(recording, tone(1800, 2880), at[i], i % 2 == 1 ? quietGain : 1.0f);
    // Cutting after placing shifts every position, so `expected` counts from the cut recording's
    // start.
    recording.erase(recording.begin(), recording.begin() + recordingStart);
    QCOMPARE(Onsets::findRelative(recording), expected);
}

void TestOnsets::identifiesTheSoundAndItsLevel_data()
{
    QTest::addColumn<QString>("played");
    QTest::addColumn<float>("gain");
    QTest::addColumn<qint64>("length"); // heard before the next click, -1 for all of it
    QTest::addColumn<QString>("expected");
    QTest::newRow("high sound at full level")
        << u"high.wav"_s << 1.0f << qint64{-1} << u"high.wav"_s;
    QTest::newRow("low sound, quiet") << u"low.wav"_s << 0.0145f << qint64{-1} << u"low.wav"_s;
    // Only 1200 of the sound's 4000 frames are placed.
    QTest::newRow("middle sound cut short by the next click")
        << u"middle.wav"_s << 0.5f << qint64{1200} << u"middle.wav"_s;
}

void TestOnsets::identifiesTheSoundAndItsLevel()
{
    QFETCH(QString, played);
    QFETCH(float, gain);
    QFETCH(qint64, length);
    QFETCH(QString, expected);
    const std::map<QString, std::vector<float>> sounds = {{u"high.wav"_s, tone(1800, 2880)},
                                                          {u"low.wav"_s, tone(620, 5280)},
                                                          {u"middle.wav"_s, tone(1100, 4000)}};
    QTemporaryDir folder;
    ReferenceSounds references;
    // All the sounds are loaded, not just the one played, so identifying it means choosing among
    // three.
    for (const auto &[name, samples] : sounds) {
        QVERIFY(writeWave(folder.filePath(name), samples));
        QVERIFY(references.load(folder.filePath(name)));
    }
    std::vector<float> recording(24000);
    place(recording, sounds.at(played), 3000, gain, length);
    // For the cut sound this is 3000 + 1200 = 4200. No second click is placed there; only its
    // position is passed on.
    const qint64 nextClick = length < 0 ? -1 : 3000 + length;

    const ReferenceSounds::Match match = references.identify(recording, 3000, nextClick);
    QCOMPARE(match.name, expected);
    QVERIFY2(match.similarity > 0.999, qPrintable(QString::number(match.similarity)));
    // The tolerance scales with the gain: 0.001 at full level, but 0.0000145 for the quiet row at
    // 0.0145, where a fixed one could hide a large error.
    QVERIFY2(std::abs(match.gain - gain) < 0.001 * gain, qPrintable(QString::number(match.gain)));
}

QTEST_GUILESS_MAIN(TestOnsets)
#include "tst_onsets.moc"
