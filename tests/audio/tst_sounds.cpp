// The five click sounds the build writes (tools/soundgen): what makes a click usable as a beat.
#include <QDir>
#include <QFile>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

// Decodes the WAV files with libsndfile and judges their samples as numbers, without playing
// anything. One test runs once per file name and checks format, length, level, attack and fade;
// the other holds B1 against the remaining four. Both load through read(), which looks in the
// folder named by METRONOME_PROGRAM_DIR, so that folder must hold the built sounds.
class TestSounds : public QObject
{
    Q_OBJECT

private slots:
    void clickIsUsableAsABeat_data();
    void clickIsUsableAsABeat();
    void accentsDifferFromTheClick();

private:
    static std::vector<float> read(const QString &name, SF_INFO *info);
};

// Gives the samples interleaved, or an empty vector when the file can't be opened, so callers
// check for empty before using them.
std::vector<float> TestSounds::read(const QString &name, SF_INFO *info)
{
    const QString path = QDir(qEnvironmentVariable("METRONOME_PROGRAM_DIR")).filePath(name);
    *info = SF_INFO{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, info);
    if (file == nullptr)
        return {};
    // sf_readf_float counts in frames but writes one float per channel for each, so a stereo file
    // needs twice as many floats as frames.
    std::vector<float> samples(static_cast<std::size_t>(info->frames * info->channels));
    sf_readf_float(file, samples.data(), info->frames);
    sf_close(file);
    return samples;
}

void TestSounds::clickIsUsableAsABeat_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"B1.wav", "B2.wav", "B3.wav", "B4.wav", "B5.wav"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestSounds::clickIsUsableAsABeat()
{
    QFETCH(QString, name);
    SF_INFO info{};
    const std::vector<float> samples = read(name, &info);
    QVERIFY2(!samples.empty(), "missing or unreadable");
    QCOMPARE(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    QCOMPARE(info.samplerate, 48000);
    QVERIFY(info.channels == 1 || info.channels == 2);
    // The limit is 7200 frames; frames don't depend on the channel count, so mono and stereo get
    // the same one.
    QVERIFY2(info.frames < 48000 * 150 / 1000, "longer than 150 ms");

    double peak = 0.0;
    double sum = 0.0;
    for (const float s : samples) {
        peak = std::max(peak, double(std::abs(s)));
        sum += s;
    }
    const double peakDb = 20.0 * std::log10(peak);
    // The peak must lie within 0.1 dB of -1 dBFS, which is an amplitude of about 0.881 to 0.902.
    QVERIFY2(std::abs(peakDb + 1.0) < 0.1, qPrintable(u"peak %1 dBFS"_s.arg(peakDb)));
    // The onset is the beat: the first sample is already (nearly) the loudest.
    QVERIFY2(std::abs(samples.front()) > 0.9 * peak, "no attack on the first sample");
    QVERIFY2(std::abs(sum / double(samples.size())) < 1e-3, "DC offset");
    // It ends in silence, smoothly: the last samples are tiny and the very last is zero.
    QCOMPARE(samples.back(), 0.0f);
    // Samples are interleaved, so 48 frames are 48 values in mono and 96 in stereo.
    const std::size_t tail = std::size_t(info.channels) * 48; // 1 ms
    for (std::size_t i = samples.size() - tail; i < samples.size(); ++i)
        QVERIFY2(std::abs(samples[i]) < 0.01f, "the end is not a smooth fade");
}

void TestSounds::accentsDifferFromTheClick()
{
    SF_INFO info{};
    const std::vector<float> click = read(u"B1.wav"_s, &info);
    for (const char *name : {"B2.wav", "B3.wav", "B4.wav", "B5.wav"}) {
        const std::vector<float> accent = read(QString::fromLatin1(name), &info);
        QVERIFY(!accent.empty());
        // Not the same samples under another name.
        const std::size_t n = std::min(click.size(), accent.size());
        double difference = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            difference += std::abs(click[i] - accent[i]);
        // The mean absolute difference over the shorter length, so a sound that only differs by
        // being cut short or extended still fails.
        QVERIFY2(difference / double(n) > 0.01, name);
    }
}

QTEST_APPLESS_MAIN(TestSounds)
#include "tst_sounds.moc"
