// The program through PipeWire's PulseAudio server (tests/support/pipewireserver.sh), the sound
// server of most current desktops: the accent cycle, Stop, rest and a stall of the program, as
// its null sink hears them.
//
// PipeWire moves a stream by a block of its graph (256 frames here) now and then, whatever the
// client: a plain pacat playing clicks shows it too. So intervals are held to that block here;
// the PulseAudio tests hold them to the frame.

#include "../support/onsets.h"
#include "soundrun.h"

#include <QTest>
#include <QThread>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kRate = Onsets::kFrameRate;
constexpr qint64 kPeriod = 333 * kRate / 1000;
constexpr qint64 kBlock = 256 + kBeatToleranceFrames;

std::vector<qint64> onsetsIn(const std::vector<float> &samples)
{
    return Onsets::find(samples, 0.05f);
}

bool onPeriod(const std::vector<qint64> &onsets)
{
    return Onsets::maxDeviation(onsets, kPeriod) <= kBlock;
}

QString ourStream()
{
    return TestSoundServer::sinkInput(u"media.name = \"Métronome\""_s);
}

} // namespace

class TestPipeWireE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void accentCycleStopAndRest();
    void stallOfTheProgramCostsNoClick();
};

void TestPipeWireE2E::initTestCase()
{
    QVERIFY2(TestSoundServer::onPipeWire(), "run through tests/support/pipewireserver.sh");
}

void TestPipeWireE2E::accentCycleStopAndRest()
{
    MetronomeRun run({.tempo = 180, .accentOn = true, .accentInterval = 4, .style = 2});
    ReferenceSounds sounds;
    for (const QString &name : {u"B1.wav"_s, u"B3.wav"_s})
        QVERIFY(sounds.load(run.file(name)));
    QVERIFY2(run.start(), "the window did not appear");
    QVERIFY2(waitUntil([] { return ourStream().contains(u"Corked: yes"_s); }, 10000),
             qPrintable(ourStream()));
    LiveRecording recording;
    QVERIFY2(recording.start(), "nothing recorded from the test sink");

    run.click(WindowPoints::kStartStop);
    QVERIFY(waitUntil([&] { return onsetsIn(recording.samples()).size() >= 9; }, 30000));
    run.click(WindowPoints::kStartStop);
    const qint64 stopped = recording.frames();
    QVERIFY(waitUntil([&] { return recording.frames() > stopped + kRate; }, 30000));
    recording.stop();

    const std::vector<float> samples = recording.samples();
    const std::vector<qint64> onsets = onsetsIn(samples);
    QVERIFY2(onPeriod(onsets), qPrintable(Onsets::describe(onsets)));
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        const qint64 next = i + 1 < onsets.size() ? onsets[i + 1] : -1;
        const QString expected = (i + 1) % 4 == 0 ? u"B3.wav"_s : u"B1.wav"_s;
        QCOMPARE(sounds.identify(samples, onsets[i], next).name, expected);
    }
    // Nothing after Stop but a beat already on its way, and then the stream is corked.
    QVERIFY2(onsets.back() < stopped + kPeriod / 2, qPrintable(Onsets::describe(onsets)));
    QVERIFY2(waitUntil([] { return ourStream().contains(u"Corked: yes"_s); }, 5000),
             qPrintable(ourStream()));
    QVERIFY2(run.close(), "the program did not close normally");
}

void TestPipeWireE2E::stallOfTheProgramCostsNoClick()
{
    MetronomeRun run({.tempo = 180});
    QVERIFY2(run.start(), "the window did not appear");
    LiveRecording recording;
    QVERIFY2(recording.start(), "nothing recorded from the test sink");
    run.click(WindowPoints::kStartStop);
    QVERIFY(waitUntil([&] { return onsetsIn(recording.samples()).size() >= 3; }, 30000));
    for (const int offsetMs : {0, 170}) {
        QThread::msleep(static_cast<unsigned long>(offsetMs));
        const qint64 at = recording.frames();
        QCOMPARE(::kill(static_cast<pid_t>(run.pid()), SIGSTOP), 0);
        QThread::msleep(300);
        QCOMPARE(::kill(static_cast<pid_t>(run.pid()), SIGCONT), 0);
        QVERIFY(waitUntil([&] { return recording.frames() > at + 3 * kPeriod; }, 30000));
    }
    run.click(WindowPoints::kStartStop);
    const qint64 stopped = recording.frames();
    QVERIFY(waitUntil([&] { return recording.frames() > stopped + kRate / 2; }, 30000));
    recording.stop();
    const std::vector<qint64> onsets = onsetsIn(recording.samples());
    qInfo("%zu clicks through two stalls, largest deviation %lld frames", onsets.size(),
          Onsets::maxDeviation(onsets, kPeriod));
    QVERIFY2(onsets.size() >= 8 && onPeriod(onsets), qPrintable(Onsets::describe(onsets)));
}

QTEST_GUILESS_MAIN(TestPipeWireE2E)
#include "tst_pipewire_e2e.moc"
