// The timeline between the audio thread's readings: never backwards, following the sound server's
// clock when that runs off the CPU's, and running on with the CPU's while nothing plays.
#include "audio/streamclock.h"
#include "metronome/mediaclock.h"

#include <QTest>

#include <limits>

class TestStreamClock : public QObject
{
    Q_OBJECT

private slots:
    void followsTheServerWithoutGoingBack_data();
    void followsTheServerWithoutGoingBack();
    void runsFreeWhileNothingPlays();
};

void TestStreamClock::followsTheServerWithoutGoingBack_data()
{
    QTest::addColumn<double>("serverPpm"); // how much faster the server's clock runs
    QTest::addColumn<qint64>("noise");     // frames of error in each server reading
    QTest::newRow("server on the CPU clock") << 0.0 << qint64{0};
    QTest::newRow("server 1000 ppm slow") << -1000.0 << qint64{0};
    QTest::newRow("server 1000 ppm fast") << 1000.0 << qint64{0};
    QTest::newRow("server 1000 ppm slow, noisy readings") << -1000.0 << qint64{20};
    QTest::newRow("server 1000 ppm fast, noisy readings") << 1000.0 << qint64{20};
}

void TestStreamClock::followsTheServerWithoutGoingBack()
{
    QFETCH(double, serverPpm);
    QFETCH(qint64, noise);
    constexpr qint64 kPublishNs = 10'000'000; // the audio thread's rhythm
    constexpr qint64 kReadNs = 1'300'000;     // readers in between, out of step
    const auto serverFrame = [serverPpm](qint64 ns) {
        return qint64(double(ns) * kFrameRate / 1e9 * (1.0 + serverPpm / 1e6));
    };

    StreamClock clock(0, 0);
    qint64 nextPublish = 0;
    qint64 last = std::numeric_limits<qint64>::min();
    qint64 worstLate = 0;
    int step = 0;
    for (qint64 ns = 0; ns <= 20'000'000'000; ns += kReadNs) {
        while (nextPublish <= ns) {
            const qint64 jitter = noise * ((step++ % 3) - 1); // -noise, 0, +noise
            clock.publish(serverFrame(nextPublish) + jitter, nextPublish);
            nextPublish += kPublishNs;
        }
        const qint64 reading = clock.read(ns);
        QVERIFY2(reading >= last, qPrintable(QStringLiteral("back at %1 ns").arg(ns)));
        last = reading;
        if (ns > 5'000'000'000) // once settled
            worstLate = std::max(worstLate, std::abs(reading - serverFrame(ns)));
    }
    // Within a millisecond of the server, however far the two clocks drifted over 20 s.
    QVERIFY2(worstLate <= kFrameRate / 1000 + noise,
             qPrintable(QStringLiteral("%1 frames off").arg(worstLate)));
}

void TestStreamClock::runsFreeWhileNothingPlays()
{
    StreamClock clock(0, 0);
    clock.publish(1'000'000, 0);
    // A stopped server: readers extrapolate a while, then wait for it.
    const qint64 held = clock.read(StreamClock::kMaxExtrapolationNs);
    QCOMPARE(clock.read(10 * StreamClock::kMaxExtrapolationNs), held);
    // Corked: the timeline goes on at the CPU's pace from where readers were, without limit.
    clock.runFree(StreamClock::kMaxExtrapolationNs);
    QCOMPARE(clock.read(StreamClock::kMaxExtrapolationNs), held);
    const qint64 hour = 3600LL * 1'000'000'000;
    QCOMPARE(clock.read(StreamClock::kMaxExtrapolationNs + hour), held + 3600LL * kFrameRate);
    // Playing again from a frame behind the free-running timeline: the clock never goes back.
    clock.publish(held, StreamClock::kMaxExtrapolationNs + hour);
    QVERIFY(clock.read(StreamClock::kMaxExtrapolationNs + hour) >= held + 3600LL * kFrameRate);
}

QTEST_APPLESS_MAIN(TestStreamClock)
#include "tst_streamclock.moc"
