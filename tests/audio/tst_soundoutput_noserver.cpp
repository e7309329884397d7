// The sound output started before its sound server (tests/support/soundserver.sh --stopped):
// silent and never blocking meanwhile, the timeline and the beat going on, and the beat heard
// once the server comes.
#include "audio/eventsounds.h"
#include "audio/soundoutput.h"
#include "soundservertest.h"

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace SoundServerTest;

class TestSoundOutputNoServer : public QObject
{
    Q_OBJECT

private slots:
    void beatComesWithTheServer();
};

void TestSoundOutputNoServer::beatComesWithTheServer()
{
    QVERIFY2(TestSoundServer::isThere(), "run through tests/support/soundserver.sh --stopped");
    QVERIFY2(TestSoundServer::pid() <= 0, "the server must not run yet");

    SoundOutput output;
    EventSounds alerts;
    QElapsedTimer timer;
    timer.start();
    output.start(kTestIdentity);
    PlannedBeats beats(output, 250);
    const qint64 first = beats.start();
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
    QVERIFY(std::abs(output.now() - first - (timer.elapsed() - 250) * kFramesPerMs) <
            50 * kFramesPerMs);

    QVERIFY(TestSoundServer::start());
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 3000);
    qInfo("sound %lld ms after the server started", sinceStart.elapsed());

    QVERIFY(playsOnAtItsPeriod(output, beats));
}

QTEST_GUILESS_MAIN(TestSoundOutputNoServer)
#include "tst_soundoutput_noserver.moc"
