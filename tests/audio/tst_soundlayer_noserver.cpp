// The sound layer started before its sound server (tests/support/soundserver.sh --stopped):
// silent and never blocking meanwhile, the timeline and the beat going on, and the beat heard
// once the server comes.
#include "audio/eventsounds.h"
#include "soundservertest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace SoundServerTest;

class TestSoundLayerNoServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void beatComesWithTheServer();

private:
    QTemporaryDir m_sounds; // the beat's files, the current directory
};

void TestSoundLayerNoServer::initTestCase()
{
    QVERIFY(writeBeatFiles(m_sounds.path()));
    QVERIFY(QDir::setCurrent(m_sounds.path()));
}

void TestSoundLayerNoServer::beatComesWithTheServer()
{
    QVERIFY2(TestSoundServer::isThere(), "run through tests/support/soundserver.sh --stopped");
    QVERIFY2(TestSoundServer::pid() <= 0, "the server must not run yet");

    Layer output;
    EventSounds alerts;
    output.start(kTestIdentity);
    Beats beats(output, 250);
    const TimedReading started = timedReading(output);
    const qint64 first = beats.start();
    const TimedReading startMade = timedReading(output);
    // The first beat a period after the start (and the short lead of an output with no server).
    QVERIFY(first >= started.frame + 250 * kFramesPerMs);
    QVERIFY(first < startMade.frame + 300 * kFramesPerMs);
    qint64 last = output.now();
    qint64 slowestMs = 0;
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer calls;
        calls.start();
        QVERIFY(output.now() >= last);
        last = output.now();
        output.setVolume(65535);
        QVERIFY(!output.status().streamReady);
        if (i == 99)
            alerts.play(EventSounds::Kind::Information);
        slowestMs = std::max(slowestMs, calls.elapsed());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // No call waits for a server that is not there.
    QVERIFY2(slowestMs < 500, qPrintable(u"%1 ms"_s.arg(slowestMs)));
    // The timeline runs on the CPU's clock meanwhile.
    const TimedReading end = timedReading(output);
    const qint64 cpuFrames = (end.cpuNs - started.cpuNs) * kFrameRate / 1'000'000'000;
    QVERIFY(std::abs(end.frame - started.frame - cpuFrames) < 50 * kFramesPerMs);

    QVERIFY(TestSoundServer::start());
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 3000);
    qInfo("sound %lld ms after the server started", sinceStart.elapsed());

    QVERIFY(playsOnAtItsPeriod(output, beats));
}

QTEST_GUILESS_MAIN(TestSoundLayerNoServer)
#include "tst_soundlayer_noserver.moc"
