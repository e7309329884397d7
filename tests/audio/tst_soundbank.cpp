// Decoding sound files: every format the program may meet, at any rate, keeps its length and its
// onset; anything that is not a readable sound gives the default sound; a file changed on disk is
// decoded again.
#include "../support/testkit.h"
#include "audio/soundbank.h"
#include "audio/sounddecoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace {

// A click like the program's own: a decaying cosine whose first sample is its loudest. The right
// channel is the left one at half level and inverted, so that swapped or merged channels show.
std::vector<float> clickFrames(int rate, int channels, int frames)
{
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto value = static_cast<float>(0.8 * std::exp(-t / 0.004) *
                                              std::cos(2.0 * std::numbers::pi * 1000.0 * t));
        samples.push_back(value);
        if (channels == 2)
            samples.push_back(0.5f * value);
    }
    return samples;
}

// Creates the file, or overwrites one of the same name, which the test of a file rewritten in
// place relies on. True only if every frame was written.
bool writeSoundFile(const QString &path, int subtype, int rate, int channels, int frames)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const std::vector<float> samples = clickFrames(rate, channels, frames);
    const sf_count_t written = sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return written == frames;
}

} // namespace

class TestSoundBank : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void decodesEveryFormat_data();
    void decodesEveryFormat();
    void floatFileBeyondFullScaleIsClipped();
    void unreadableFileGivesDefaultSound_data();
    void unreadableFileGivesDefaultSound();
    void hugeFileIsReadOnlyInPart();
    void defaultSoundIsTheDesktopBell();
    void changedFileIsDecodedAgain_data();
    void changedFileIsDecodedAgain();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_previousFolder;
};

void TestSoundBank::init()
{
    // Sounds are named relative to the current folder, as the program names them.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_folder->path()));
}

void TestSoundBank::cleanup()
{
    // Leave the folder before reset() deletes it; otherwise the process would stand in a folder
    // that is gone.
    QDir::setCurrent(m_previousFolder);
    m_folder.reset();
}

void TestSoundBank::decodesEveryFormat_data()
{
    QTest::addColumn<int>("subtype");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");

    QTest::newRow("8-bit mono 22050 Hz") << int(SF_FORMAT_PCM_U8) << 22050 << 1;
    QTest::newRow("16-bit mono 48000 Hz") << int(SF_FORMAT_PCM_16) << 48000 << 1;
    QTest::newRow("16-bit stereo 44100 Hz") << int(SF_FORMAT_PCM_16) << 44100 << 2;
    QTest::newRow("16-bit stereo 96000 Hz") << int(SF_FORMAT_PCM_16) << 96000 << 2;
    QTest::newRow("24-bit stereo 48000 Hz") << int(SF_FORMAT_PCM_24) << 48000 << 2;
    QTest::newRow("24-bit mono 96000 Hz") << int(SF_FORMAT_PCM_24) << 96000 << 1;
    QTest::newRow("32-bit float mono 44100 Hz") << int(SF_FORMAT_FLOAT) << 44100 << 1;
    QTest::newRow("32-bit float stereo 22050 Hz") << int(SF_FORMAT_FLOAT) << 22050 << 2;
}

void TestSoundBank::decodesEveryFormat()
{
    QFETCH(int, subtype);
    QFETCH(int, rate);
    QFETCH(int, channels);
    const int frames = rate / 10; // 100 ms
    QVERIFY(writeSoundFile(u"click.wav"_s, subtype, rate, channels, frames));

    SoundBank bank(u"/nonexistent/alert.oga"_s);
    const auto sound = bank.sound(u"click.wav"_s);
    QVERIFY(sound);
    QVERIFY(sound != bank.defaultSound());
    QCOMPARE(sound->frameCount(), qint64{kFrameRate / 10});

    // The onset stays on the first frame: it is the beat's time. (Going down in rate, the
    // anti-aliasing filter softens a first sample that jumps from silence, but only by a third.)
    // A stereo file is mixed to mono; its right channel is half its left here.
    const float gain = channels == 2 ? 0.75f : 1.0f;
    const auto at = [&](qint64 frame) {
        return static_cast<float>(sound->samples[std::size_t(frame)] / Sound::kFullScale);
    };
    float peak = 0;
    qint64 peakFrame = -1;
    for (qint64 f = 0; f < sound->frameCount(); ++f) {
        if (std::abs(at(f)) > peak) {
            peak = std::abs(at(f));
            peakFrame = f;
        }
    }
    QVERIFY2(peakFrame <= 1, qPrintable(u"loudest frame: %1"_s.arg(peakFrame)));
    QVERIFY2(at(0) > 0.5f * gain, qPrintable(u"first frame: %1"_s.arg(double(at(0)))));
    if (rate == kFrameRate)
        QVERIFY2(std::abs(at(0) - 0.8f * gain) < 0.01f,
                 qPrintable(u"first frame: %1"_s.arg(double(at(0)))));
}

// A float file may hold anything: beyond full scale it plays clipped, and what is not a number
// plays as silence.
void TestSoundBank::floatFileBeyondFullScaleIsClipped()
{
    SF_INFO info{};
    info.samplerate = kFrameRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open("loud.wav", SFM_WRITE, &info);
    QVERIFY(file);
    const float written[] = {2.0f, -3.0f, std::nanf(""), 0.5f, -0.25f};
    QCOMPARE(sf_writef_float(file, written, 5), sf_count_t{5});
    sf_close(file);

    const auto sound = SoundDecoder::decodeFile(u"loud.wav"_s);
    QVERIFY(sound);
    QCOMPARE(sound->samples, (std::vector<Sound::Sample>{32767, -32767, 0, 16384, -8192}));
}

void TestSoundBank::unreadableFileGivesDefaultSound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << u"missing"_s;
    QTest::newRow("empty file") << u"empty"_s;
    QTest::newRow("text file named .wav") << u"text"_s;
    QTest::newRow("wave header followed by garbage") << u"corrupt"_s;
    QTest::newRow("wave cut inside its header") << u"truncated"_s;
    QTest::newRow("folder named .wav") << u"folder"_s;
    QTest::newRow("named pipe with no writer") << u"fifo"_s;
}

void TestSoundBank::unreadableFileGivesDefaultSound()
{
    // "missing" matches no branch below, so no file is made for it.
    QFETCH(QString, kind);
    const QString name = u"bad.wav"_s;
    if (kind == u"empty")
        TestKit::writeFile(name, {});
    else if (kind == u"text")
        TestKit::writeFile(name, "[Sons]\nB1=clic\n");
    else if (kind == u"corrupt")
        TestKit::writeFile(name, "RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\xff\xff\x09\x00"
                                 "garbage garbage garbage garbage");
    else if (kind == u"truncated") {
        QVERIFY(writeSoundFile(u"whole.wav"_s, SF_FORMAT_PCM_16, 48000, 1, 4800));
        QFile whole(u"whole.wav"_s);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        // 30 bytes end inside the 44 bytes that come before the samples in a plain PCM wave file.
        TestKit::writeFile(name, whole.read(30));
    } else if (kind == u"folder")
        QVERIFY(QDir().mkdir(name));
    else if (kind == u"fifo")
        QCOMPARE(mkfifo(QFile::encodeName(name).constData(), 0600), 0);

    // Opening a pipe for reading normally blocks until a writer comes, so for "fifo" a bank that
    // simply opened the file would hang here instead of failing.
    SoundBank bank(u"/nonexistent/alert.oga"_s);
    const auto sound = bank.sound(name);
    QVERIFY(sound);
    QCOMPARE(sound, bank.defaultSound());
    QVERIFY(sound->frameCount() > 0);
}

void TestSoundBank::hugeFileIsReadOnlyInPart()
{
    // A header announcing gigabytes of audio, and a sparse file that really is that large.
    QVERIFY(writeSoundFile(u"huge.wav"_s, SF_FORMAT_PCM_16, 48000, 1, 4800));
    QFile file(u"huge.wav"_s);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // 2 GiB less the header is about 1.07 billion 16-bit mono frames, over six hours at 48000 Hz.
    // resize() extends the file without writing all those bytes.
    const qint64 size = qint64{2} * 1024 * 1024 * 1024;
    QVERIFY(file.resize(size));
    const quint32 dataBytes = quint32(size - 44);
    const quint32 riffBytes = quint32(size - 8);
    // The RIFF size at offset 4 counts what follows its first 8 bytes; the data size at offset 40
    // counts what follows the 44-byte header. Both must agree with the new length, or the file
    // would still announce its 4800 frames.
    QVERIFY(file.seek(4));
    file.write(reinterpret_cast<const char *>(&riffBytes), 4);
    QVERIFY(file.seek(40));
    file.write(reinterpret_cast<const char *>(&dataBytes), 4);
    // Closing flushes QFile's buffer, so the bank reads the patched header.
    file.close();

    SoundBank bank(u"/nonexistent/alert.oga"_s);
    const auto sound = bank.sound(u"huge.wav"_s);
    QVERIFY(sound);
    // The length is cut at the decoder's limit, not refused: the default sound would fail this
    // check.
    QCOMPARE(sound->frameCount(), qint64{SoundDecoder::kMaxSeconds} * kFrameRate);
}

void TestSoundBank::defaultSoundIsTheDesktopBell()
{
    const QString bell = SoundBank::systemAlertSoundPath();
    if (!QFile::exists(bell))
        QSKIP("the desktop's sound theme is not installed");
    SoundBank bank;
    // Decoded separately from the bank, so this is another object and only lengths can be
    // compared. The last check rules out the synthesized beep, and relies on the bell having a
    // different length.
    const auto expected = SoundDecoder::decodeFile(bell);
    QVERIFY(expected);
    QCOMPARE(bank.sound(u"missing.wav"_s)->frameCount(), expected->frameCount());
    QVERIFY(bank.defaultSound()->frameCount() != SoundDecoder::synthesizedBeep()->frameCount());
}

void TestSoundBank::changedFileIsDecodedAgain_data()
{
    QTest::addColumn<bool>("byRename");
    QTest::newRow("rewritten in place") << false;
    QTest::newRow("replaced by a renamed file") << true;
}

// Each version has its own length, 1000, 2000 then 3000 frames, so the frame count alone tells
// which one the bank gives.
void TestSoundBank::changedFileIsDecodedAgain()
{
    QFETCH(bool, byRename);
    QVERIFY(writeSoundFile(u"B1.wav"_s, SF_FORMAT_PCM_16, 48000, 1, 1000));
    SoundBank bank(u"/nonexistent/alert.oga"_s);
    // The first version must be in the bank before the file changes, or the later checks would
    // only prove a first decoding.
    bank.preload({u"B1.wav"_s});
    QCOMPARE(bank.sound(u"B1.wav"_s)->frameCount(), qint64{1000});

    if (byRename) {
        QVERIFY(writeSoundFile(u"B1.wav.new"_s, SF_FORMAT_PCM_16, 48000, 1, 2000));
        // The rename puts a different file under the old name in one step. A watch tied to the
        // first file itself would not see later writes to the new one, which the third version
        // tests.
        QVERIFY(std::rename("B1.wav.new", "B1.wav") == 0);
    } else {
        QVERIFY(writeSoundFile(u"B1.wav"_s, SF_FORMAT_PCM_16, 48000, 1, 2000));
    }
    // The bank may notice the change a little later: QTRY_COMPARE asks again and again, processing
    // events in between, until the length matches or its time runs out.
    QTRY_COMPARE(bank.sound(u"B1.wav"_s)->frameCount(), qint64{2000});

    // And once more, so that the watch survived the first change.
    QVERIFY(writeSoundFile(u"B1.wav"_s, SF_FORMAT_PCM_16, 48000, 1, 3000));
    QTRY_COMPARE(bank.sound(u"B1.wav"_s)->frameCount(), qint64{3000});
}

// Gives the tests a QCoreApplication, and so an event loop, without needing a display.
QTEST_GUILESS_MAIN(TestSoundBank)
#include "tst_soundbank.moc"
