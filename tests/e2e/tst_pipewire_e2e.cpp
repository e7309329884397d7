// The program through PipeWire's PulseAudio server (tests/support/pipewireserver.sh), the sound
// server of most current desktops: every click on its frame from the first after Start, the
// accent cycle, Stop, rest and a stall of the program, as the graph mixed them for its sink.
//
// What the graph mixed is recorded by the sink itself (a pipe sink), not by a capture stream:
// PipeWire moves a capture stream by a graph block now and then, which read as a click off the
// grid whatever was played. The first test shows the recording exact with a plain click track.

#include "../support/externalprogram.h"
#include "../support/lostblocks.h"
#include "../support/onsets.h"
#include "../support/testkit.h"
#include "soundrun.h"

#include <QTest>
#include <QThread>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kRate = Onsets::kFrameRate;

std::vector<qint64> onsetsIn(const std::vector<float> &samples)
{
    return Onsets::find(samples, 0.05f);
}

bool onPeriod(const std::vector<qint64> &onsets, qint64 period)
{
    return Onsets::maxDeviation(onsets, period) <= kBeatToleranceFrames;
}

QString ourStream()
{
    return TestSoundServer::sinkInput(u"media.name = \"Métronome Kalvetro\""_s);
}

// A second of silence, then `clicks` bursts of 2 ms, one every `period` frames: mono float.
QByteArray clickTrack(int clicks, qint64 period)
{
    std::vector<float> samples(static_cast<std::size_t>(kRate + clicks * period), 0.0f);
    for (int click = 0; click < clicks; ++click) {
        const auto first = static_cast<std::size_t>(kRate + click * period);
        for (std::size_t i = 0; i < 96; ++i)
            samples[first + i] = i % 2 == 0 ? 0.5f : -0.5f;
    }
    return {reinterpret_cast<const char *>(samples.data()),
            static_cast<qsizetype>(samples.size() * sizeof(float))};
}

} // namespace

class TestPipeWireE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void theSinkRecordsAClickTrackExactly();
    void everyClickOnItsFrame_data();
    void everyClickOnItsFrame();
    void accentCycleStopAndRest();
    void stallOfTheProgramCostsNoClick();
};

void TestPipeWireE2E::initTestCase()
{
    QVERIFY2(TestSoundServer::onPipeWire(), "run through tests/support/pipewireserver.sh");
    QVERIFY2(!qEnvironmentVariableIsEmpty("METRONOME_TEST_RECORDING"),
             "pipewireserver.sh gave no recording of its sink");
}

// The instrument: a plain PulseAudio client's click track, as the sink recorded it, run after run.
// Any step of the recording itself would show here as an interval off its period, but for a block
// the sink did not write, which the recording finds itself.
void TestPipeWireE2E::theSinkRecordsAClickTrackExactly()
{
    constexpr int kClicks = 40;
    const qint64 period = TestKit::beatPeriodFrames(400);
    const QByteArray track = clickTrack(kClicks, period);
    for (int run = 1; run <= 3 && !QTest::currentTestFailed(); ++run) {
        playWhereNoBlockIsLost([&](QString &loss) {
            LiveRecording recording;
            QVERIFY2(recording.start(), "nothing recorded from the test sink");
            QProcess player;
            ExternalProgram::start(player, u"pacat"_s,
                                   {u"--playback"_s, u"--raw"_s, u"--format=float32le"_s,
                                    u"--rate=48000"_s, u"--channels=1"_s,
                                    u"--client-name=click-track"_s});
            player.write(track);
            player.closeWriteChannel();
            QVERIFY2(player.waitForFinished(30000), "pacat did not finish its click track");
            QVERIFY(
                waitUntil([&] { return onsetsIn(recording.samples()).size() >= kClicks; }, 5000));
            recording.stop();
            if (loss = recording.loss(); !loss.isEmpty())
                return;
            const std::vector<qint64> onsets = onsetsIn(recording.samples());
            QVERIFY2(onsets.size() == kClicks && Onsets::maxDeviation(onsets, period) == 0,
                     qPrintable(u"run %1: %2"_s.arg(run).arg(Onsets::describe(onsets))));
        });
    }
}

void TestPipeWireE2E::everyClickOnItsFrame_data()
{
    QTest::addColumn<int>("tempo");
    QTest::addColumn<int>("clicks");
    QTest::newRow("400 BPM") << 400 << 80;
    QTest::newRow("180 BPM") << 180 << 30;
    QTest::newRow("60 BPM") << 60 << 8;
}

// From the first click after Start to the last before Stop, each on the grid to the frame: a
// click off by a graph block (256 frames and more) fails.
void TestPipeWireE2E::everyClickOnItsFrame()
{
    QFETCH(int, tempo);
    QFETCH(int, clicks);
    const qint64 period = TestKit::beatPeriodFrames(tempo);
    playWhereNoBlockIsLost([&](QString &loss) {
        MetronomeRun run({.tempo = tempo, .beatRecord = true});
        QVERIFY2(run.start(), "the window did not appear");
        QVERIFY2(waitUntil([] { return ourStream().contains(u"Corked: yes"_s); }, 10000),
                 qPrintable(ourStream()));
        LiveRecording recording;
        QVERIFY2(recording.start(), "nothing recorded from the test sink");
        const qint64 beforeStart = recording.frames();
        run.clickAtOnce(WindowPoints::kStartStop);
        const qint64 started = recording.frames();
        QVERIFY(waitUntil(
            [&] {
                return onsetsIn(recording.samples()).size() >= static_cast<std::size_t>(clicks);
            },
            static_cast<int>(clicks * period * 1000 / kRate) + 20000));
        run.clickAtOnce(WindowPoints::kStartStop);
        const qint64 stopped = recording.frames();
        QVERIFY(waitUntil([&] { return recording.frames() > stopped + kRate / 2; }, 30000));
        recording.stop();
        if (loss = recording.loss(); !loss.isEmpty())
            return;

        const std::vector<qint64> onsets = onsetsIn(recording.samples());
        qInfo("%zu clicks at %d BPM, largest deviation %lld frames", onsets.size(), tempo,
              Onsets::maxDeviation(onsets, period));
        QVERIFY2(onsets.size() >= static_cast<std::size_t>(clicks) && onPeriod(onsets, period),
                 qPrintable(Onsets::describe(onsets)));
        const QString mismatch = shownMismatch(run.beatRecord(), onsets);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch + u": "_s + Onsets::describe(onsets)));
        // The first click one period after Start, as the recording saw the press (between its two
        // readings): the press reaches the program within a millisecond, and the recording's end
        // runs at most a few graph blocks behind what the graph has mixed.
        const qint64 firstAfterStart = onsets.front() - started;
        QVERIFY2(onsets.front() - beforeStart > period - kRate / 10 &&
                     firstAfterStart < period + kRate / 10,
                 qPrintable(u"the first click came %1 frames after Start"_s.arg(firstAfterStart)));
    });
}

void TestPipeWireE2E::accentCycleStopAndRest()
{
    const qint64 period = TestKit::beatPeriodFrames(180);
    MetronomeRun run(
        {.tempo = 180, .accentOn = true, .accentInterval = 4, .style = 2, .beatRecord = true});
    ReferenceSounds sounds;
    for (const QString &name : {u"B1.wav"_s, u"B3.wav"_s})
        QVERIFY(sounds.load(run.file(name)));
    QVERIFY2(run.start(), "the window did not appear");
    QVERIFY2(waitUntil([] { return ourStream().contains(u"Corked: yes"_s); }, 10000),
             qPrintable(ourStream()));
    // A volume mixer shows the program with the menu entry's icon and name, and its stream by the
    // window's title.
    const QString mismatches = run.identityMismatches();
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches));
    LiveRecording recording;
    QVERIFY2(recording.start(), "nothing recorded from the test sink");

    run.click(WindowPoints::kStartStop);
    QVERIFY(waitUntil([&] { return onsetsIn(recording.samples()).size() >= 9; }, 30000));
    const std::size_t stops = run.beatRecord().changes(u"running"_s);
    run.click(WindowPoints::kStartStop);
    const std::optional<BeatRecord::Made> made = waitForMade(run, u"running"_s, stops);
    QVERIFY2(made && !made->running, qPrintable(run.errorOutput()));
    const qint64 stopped = recording.frames();
    QVERIFY(waitUntil([&] { return recording.frames() > stopped + kRate; }, 30000));
    recording.stop();

    const std::vector<float> samples = recording.samples();
    const std::vector<qint64> onsets = onsetsIn(samples);
    QVERIFY2(onPeriod(onsets, period), qPrintable(Onsets::describe(onsets)));
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        const qint64 next = i + 1 < onsets.size() ? onsets[i + 1] : -1;
        const QString expected = (i + 1) % 4 == 0 ? u"B3.wav"_s : u"B1.wav"_s;
        QCOMPARE(sounds.identify(samples, onsets[i], next).name, expected);
    }
    // Nothing after Stop but a beat already on its way: the last heard is the output's last beat
    // as its record has it. Then the stream is corked.
    const std::optional<qint64> offset = run.beatRecord().offsetInto(onsets);
    QVERIFY2(offset, qPrintable(Onsets::describe(onsets)));
    QVERIFY2(std::abs(onsets.back() - *offset - made->lastBeat) <= kBeatToleranceFrames,
             qPrintable(u"the output's last beat at %1, heard: %2"_s.arg(made->lastBeat + *offset)
                            .arg(Onsets::describe(onsets))));
    QVERIFY2(waitUntil([] { return ourStream().contains(u"Corked: yes"_s); }, 5000),
             qPrintable(ourStream()));
    QVERIFY2(run.close(), "the program did not close normally");
}

void TestPipeWireE2E::stallOfTheProgramCostsNoClick()
{
    const qint64 period = TestKit::beatPeriodFrames(180);
    playWhereNoBlockIsLost([&](QString &loss) {
        MetronomeRun run({.tempo = 180});
        QVERIFY2(run.start(), "the window did not appear");
        LiveRecording recording;
        QVERIFY2(recording.start(), "nothing recorded from the test sink");
        run.click(WindowPoints::kStartStop);
        QVERIFY(waitUntil([&] { return onsetsIn(recording.samples()).size() >= 3; }, 30000));
        for (const int offsetMs : {0, 170}) {
            QThread::msleep(static_cast<unsigned long>(offsetMs));
            // Three more clicks heard after each stall, whenever the recorder gets to them.
            const std::size_t heard = onsetsIn(recording.samples()).size();
            QCOMPARE(::kill(static_cast<pid_t>(run.pid()), SIGSTOP), 0);
            QThread::msleep(300);
            QCOMPARE(::kill(static_cast<pid_t>(run.pid()), SIGCONT), 0);
            QVERIFY(waitUntil([&] { return onsetsIn(recording.samples()).size() >= heard + 3; },
                              30000));
        }
        run.click(WindowPoints::kStartStop);
        const qint64 stopped = recording.frames();
        QVERIFY(waitUntil([&] { return recording.frames() > stopped + kRate / 2; }, 30000));
        recording.stop();
        if (loss = recording.loss(); !loss.isEmpty())
            return;
        const std::vector<qint64> onsets = onsetsIn(recording.samples());
        qInfo("%zu clicks through two stalls, largest deviation %lld frames", onsets.size(),
              Onsets::maxDeviation(onsets, period));
        QVERIFY2(onsets.size() >= 8 && onPeriod(onsets, period),
                 qPrintable(Onsets::describe(onsets)));
    });
}

QTEST_GUILESS_MAIN(TestPipeWireE2E)
#include "tst_pipewire_e2e.moc"
