// The sound output started before its sound server (tests/support/soundserver.sh --stopped):
// silent and never blocking meanwhile, and sound comes once the server does.
#include "audio/eventsounds.h"
#include "audio/soundoutput.h"
#include "monitorrecorder.h"
#include "soundservertest.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace SoundServerTest;

class TestSoundOutputNoServer : public QObject
{
    Q_OBJECT

private slots:
    void soundComesWithTheServer();
};

void TestSoundOutputNoServer::soundComesWithTheServer()
{
    QVERIFY2(underTestServer(), "run through tests/support/soundserver.sh --stopped");
    QVERIFY2(serverPid() <= 0, "the server must not run yet");

    SoundOutput output(u"metronome"_s);
    EventSounds alerts;
    QElapsedTimer timer;
    timer.start();
    output.start();
    for (int i = 0; i < 100; ++i) {
        const ClockReading now = output.now();
        QCOMPARE(now.epoch, SteadyClock::kEpoch);
        output.play(testClick(), now);
        output.setVolume(65535);
        QVERIFY(!output.isStreaming());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    alerts.play(EventSounds::Kind::Information);
    QVERIFY2(timer.elapsed() - 1000 < 500, qPrintable(u"%1 ms"_s.arg(timer.elapsed())));

    QVERIFY(runServerScript("METRONOME_PULSE_START"));
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTRY_VERIFY_WITH_TIMEOUT(output.now().epoch != 0, 3000);
    qInfo("sound %lld ms after the server started", sinceStart.elapsed());

    MonitorRecorder recorder;
    QVERIFY(recorder.start());
    QCOMPARE(playBeats(output, testClick(), 3, kFrameRate / 4).size(), std::size_t{3});
    waitFrames(output, kFrameRate / 2);
    QCOMPARE(MonitorRecorder::onsets(recorder.stop()).size(), std::size_t{3});
}

QTEST_GUILESS_MAIN(TestSoundOutputNoServer)
#include "tst_soundoutput_noserver.moc"
