// The sound output against a real PulseAudio daemon (tests/support/soundserver.sh): what the
// server receives is recorded from its null sink's monitor.
#include "audio/eventsounds.h"
#include "audio/soundoutput.h"
#include "monitorrecorder.h"
#include "soundservertest.h"

#include <QElapsedTimer>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace SoundServerTest;

// Plays clicks through a SoundOutput on a live PulseAudio server and judges the result from a
// recording of the null sink, from the output's own clock or from what pactl lists. Each test
// builds its own output, starts it and waits for a nonzero epoch or for isStreaming() before
// relying on the stream. Tests that listen start a MonitorRecorder before playing, let enough
// frames pass for the clicks to arrive, then stop it and look at onsets or peak. The server
// process is shared by all tests, so one that freezes or kills it has to leave it running again.
class TestSoundOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clicksLandOnTheirFrames_data();
    void clicksLandOnTheirFrames();
    void clockFollowsTheStream();
    void volumeSetsLoudness();
    void volumeSetBeforeTheStreamApplies();
    void stoppedServerNeverBlocks();
    void restartedServerBringsSoundBack();
};

// Qt Test runs this before the other slots and skips them all if it fails, so no test signals or
// records a server other than the test one.
void TestSoundOutput::initTestCase()
{
    QVERIFY2(underTestServer(), "run through tests/support/soundserver.sh");
}

void TestSoundOutput::clicksLandOnTheirFrames_data()
{
    // The name and type here must match the QFETCH in the test. At 48000 frames a second, 12000
    // frames are 250 ms and 2880 are 60 ms, while 11111 are about 231.48 ms, so rounding a beat to
    // whole milliseconds would show up as an error.
    QTest::addColumn<qint64>("period");
    QTest::newRow("beats 250 ms apart") << qint64{12000};
    QTest::newRow("beats an odd number of frames apart") << qint64{11111};
    QTest::newRow("beats 60 ms apart") << qint64{2880};
}

void TestSoundOutput::clicksLandOnTheirFrames()
{
    QFETCH(qint64, period);
    SoundOutput output(u"metronome"_s);
    output.start();
    QTRY_VERIFY_WITH_TIMEOUT(output.now().epoch != 0, 5000);
    MonitorRecorder recorder;
    QVERIFY(recorder.start());

    constexpr int kBeats = 16;
    const std::vector<qint64> frames = playBeats(output, testClick(), kBeats, period);
    QCOMPARE(int(frames.size()), kBeats);
    // Stopping the recorder right after the last beat is queued would cut off its click, so the
    // stream first runs on for a period and another 200 ms.
    waitFrames(output, period + kFrameRate / 5);
    qInfo("queued in the stream: %lld frames (%.1f ms)",
          static_cast<long long>(output.queuedFrames()),
          1000.0 * double(output.queuedFrames()) / kFrameRate);
    const std::vector<qint64> onsets = MonitorRecorder::onsets(recorder.stop());

    // The loop below indexes both lists up to kBeats, so a missed or extra onset has to end the
    // test here.
    QCOMPARE(int(onsets.size()), kBeats);
    qint64 worst = 0;
    for (int i = 1; i < kBeats; ++i) {
        // Both sides are measured from the first beat, which cancels the unknown offset between
        // the recording's start and the stream's frame count. With a period of 12000, beat 3 must
        // come 35999 to 36001 frames after beat 0.
        const qint64 error = (onsets[i] - onsets[0]) - (frames[i] - frames[0]);
        worst = std::max(worst, std::abs(error));
        QVERIFY2(std::abs(error) <= 1, qPrintable(u"beat %1 is %2 frames off"_s.arg(i).arg(error)));
    }
    qInfo("largest onset error: %lld frames; underruns: %llu", static_cast<long long>(worst),
          static_cast<unsigned long long>(output.underruns()));
}

void TestSoundOutput::clockFollowsTheStream()
{
    SoundOutput output(u"metronome"_s);
    output.start();
    QTRY_VERIFY_WITH_TIMEOUT(output.now().epoch != 0, 5000);
    // Over a second the stream's clock and the CPU's agree (the null sink runs on the CPU clock),
    // and no reading ever goes back.
    const ClockReading first = output.now();
    QElapsedTimer elapsed;
    elapsed.start();
    ClockReading last = first;
    while (elapsed.elapsed() < 1000) {
        const ClockReading reading = output.now();
        // Frame numbers compare only within one epoch; a stream replaced midway would make the
        // difference below meaningless.
        QCOMPARE(reading.epoch, first.epoch);
        QVERIFY2(reading.frame >= last.frame, "the clock went backwards");
        last = reading;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    const qint64 cpuFrames = elapsed.nsecsElapsed() * kFrameRate / 1'000'000'000;
    const qint64 drift = (last.frame - first.frame) - cpuFrames;
    qInfo("stream clock against CPU clock over %lld ms: %lld frames", elapsed.elapsed(),
          static_cast<long long>(drift));
    // The tolerance is a fiftieth of a second, 960 frames at 48000. It also absorbs the sleep
    // between the last reading and the elapsed time taken after the loop.
    QVERIFY2(std::abs(drift) < kFrameRate / 50, "the clock does not follow the stream");
}

void TestSoundOutput::volumeSetsLoudness()
{
    SoundOutput output(u"metronome"_s);
    output.start();
    QTRY_VERIFY_WITH_TIMEOUT(output.isStreaming(), 5000);

    const auto peakAt = [&output](quint16 level) {
        output.setVolume(level);
        waitFrames(output, kFrameRate / 4); // the server applies it
        MonitorRecorder recorder;
        // QVERIFY cannot be used in a lambda that returns a value. A peak of -1 fails each of the
        // three checks below instead, the one for silence included.
        if (!recorder.start())
            return -1.0f;
        playBeats(output, testClick(0.8f), 1, kFrameRate);
        waitFrames(output, kFrameRate / 4);
        return MonitorRecorder::peak(recorder.stop());
    };
    const float full = peakAt(65535);
    const float half = peakAt(32768);
    const float silent = peakAt(0);
    qInfo("peaks: full %.4f, half %.4f, zero %.6f", double(full), double(half), double(silent));
    QVERIFY(full > 0.7f);
    QVERIFY(half > 0.0f);
    // Only an upper bound relative to the full peak: the middle level must be clearly quieter,
    // with no exact ratio demanded.
    QVERIFY(half < full * 0.8f);
    QCOMPARE(silent, 0.0f);
}

void TestSoundOutput::volumeSetBeforeTheStreamApplies()
{
    SoundOutput output(u"metronome"_s);
    QVERIFY(output.canSetVolume());
    // Set before start(), so the level has to be kept until the stream exists and then show up in
    // the server's own listing.
    output.setVolume(16384);
    output.start();
    QTRY_VERIFY_WITH_TIMEOUT(output.isStreaming(), 5000);
    QProcess pactl;
    pactl.start(u"pactl"_s, {u"list"_s, u"sink-inputs"_s});
    QVERIFY(pactl.waitForFinished(5000));
    const QString listing = QString::fromUtf8(pactl.readAllStandardOutput());
    QVERIFY2(listing.contains(u"application.name = \"metronome\""_s), qPrintable(listing));
    QVERIFY2(listing.contains(u"media.role = \"music\""_s), qPrintable(listing));
    // 16384 of 65535 is a quarter of PA_VOLUME_NORM (65536), on both channels.
    QVERIFY2(listing.contains(u"front-left: 16384"_s) && listing.contains(u"front-right: 16384"_s),
             qPrintable(listing));
}

void TestSoundOutput::stoppedServerNeverBlocks()
{
    SoundOutput output(u"metronome"_s);
    output.start();
    QTRY_VERIFY_WITH_TIMEOUT(output.now().epoch != 0, 5000);
    // SIGSTOP freezes the process but leaves its connections open, so the client sees no
    // disconnect, only a server that never answers.
    QVERIFY(signalServer(SIGSTOP));
    // A failing QVERIFY returns from the test early; without this guard the tests that follow
    // would meet a frozen server. After the normal SIGCONT further down, the second one has no
    // effect.
    const auto resume = qScopeGuard([] { signalServer(SIGCONT); });

    // "At once" here means well under a second: a call that waits on the server waits forever.
    constexpr qint64 kAtOnceMs = 500;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 200; ++i) {
        output.play(testClick(), output.now());
        output.setVolume(quint16(i * 300));
        output.now();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const qint64 sleptMs = 200 * 5;
    // The loop sleeps 1000 ms in total, so what remains is the time spent in 600 calls plus any
    // oversleeping.
    QVERIFY2(timer.elapsed() - sleptMs < kAtOnceMs, qPrintable(u"%1 ms"_s.arg(timer.elapsed())));

    // The timing covers the destructors too: alerts and then another are destroyed at the closing
    // brace, before the elapsed time is checked.
    timer.restart();
    {
        // A new output while the server is stopped: starts, and closes without waiting for it.
        SoundOutput another(u"metronome"_s);
        another.start();
        another.play(testClick(), another.now());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EventSounds alerts;
        alerts.play(EventSounds::Kind::Error);
        alerts.play(EventSounds::Kind::Information);
    }
    // Closing waits at most a couple of seconds for a stuck library before leaving it behind.
    QVERIFY2(timer.elapsed() < 4000, qPrintable(u"%1 ms"_s.arg(timer.elapsed())));

    QVERIFY(signalServer(SIGCONT));
    // Once the server runs again, sound goes on.
    output.setVolume(65535);
    QTRY_VERIFY_WITH_TIMEOUT(output.now().epoch != 0, 5000);
    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    playBeats(output, testClick(), 2, kFrameRate / 4);
    waitFrames(output, kFrameRate / 2);
    QVERIFY(!MonitorRecorder::onsets(recorder.stop()).empty());
}

void TestSoundOutput::restartedServerBringsSoundBack()
{
    SoundOutput output(u"metronome"_s);
    output.start();
    QTRY_VERIFY_WITH_TIMEOUT(output.now().epoch != 0, 5000);
    // Kept to tell the new stream from the old one: the epoch must drop to 0 when the server dies
    // and come back as a different nonzero value.
    const quint64 before = output.now().epoch;
    playBeats(output, testClick(), 2, kFrameRate / 4);

    QVERIFY(signalServer(SIGKILL));
    QTRY_COMPARE_WITH_TIMEOUT(output.now().epoch, quint64{0}, 3000);
    output.play(testClick(), output.now()); // returns at once with no server
    QVERIFY(runServerScript("METRONOME_PULSE_START"));
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    // start() is not called again, so the output has to reconnect by itself.
    QTRY_VERIFY_WITH_TIMEOUT(output.now().epoch != 0, 3000);
    qInfo("sound back %lld ms after the server", sinceRestart.elapsed());
    QVERIFY(output.now().epoch != before);

    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    QCOMPARE(playBeats(output, testClick(), 3, kFrameRate / 4).size(), std::size_t{3});
    waitFrames(output, kFrameRate / 2);
    // Exactly three onsets: a click left over from before the restart, or the one played with no
    // server, would add to the count if it sounded now.
    QCOMPARE(MonitorRecorder::onsets(recorder.stop()).size(), std::size_t{3});
}

QTEST_GUILESS_MAIN(TestSoundOutput)
#include "tst_soundoutput.moc"
