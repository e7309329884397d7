// The stream clock between the audio thread's readings: never backwards within an epoch, and it
// follows the sound server's clock when that runs off the CPU's.
#include "audio/streamclock.h"

#include <QTest>

#include <limits>

class TestStreamClock : public QObject
{
    Q_OBJECT

private slots:
    void followsTheServerWithoutGoingBack_data();
    void followsTheServerWithoutGoingBack();
    void noStreamGivesNoReading();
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
    constexpr quint64 kEpoch = 42;
    constexpr qint64 kPublishNs = 10'000'000; // the audio thread's rhythm
    constexpr qint64 kReadNs = 1'300'000;     // readers in between, out of step
    const auto serverFrame = [serverPpm](qint64 ns) {
        return qint64(double(ns) * kFrameRate / 1e9 * (1.0 + serverPpm / 1e6));
    };

    StreamClock clock;
    qint64 nextPublish = 0;
    qint64 last = std::numeric_limits<qint64>::min();
    qint64 worstLate = 0;
    int step = 0;
    for (qint64 ns = 0; ns <= 20'000'000'000; ns += kReadNs) {
        while (nextPublish <= ns) {
            const qint64 jitter = noise * ((step++ % 3) - 1); // -noise, 0, +noise
            clock.publish(kEpoch, serverFrame(nextPublish) + jitter, nextPublish);
            nextPublish += kPublishNs;
        }
        const auto reading = clock.read(ns);
        QVERIFY(reading);
        QCOMPARE(reading->epoch, kEpoch);
        QVERIFY2(reading->frame >= last, qPrintable(QStringLiteral("back at %1 ns").arg(ns)));
        last = reading->frame;
        if (ns > 5'000'000'000) // once settled
            worstLate = std::max(worstLate, std::abs(reading->frame - serverFrame(ns)));
    }
    // Within a millisecond of the server, however far the two clocks drifted over 20 s.
    QVERIFY2(worstLate <= kFrameRate / 1000 + noise,
             qPrintable(QStringLiteral("%1 frames off").arg(worstLate)));
}

void TestStreamClock::noStreamGivesNoReading()
{
    StreamClock clock;
    QVERIFY(!clock.read(0));
    clock.publish(5, 1000, 0);
    QVERIFY(clock.read(1000));
    clock.clear();
    QVERIFY(!clock.read(2000));
}

QTEST_APPLESS_MAIN(TestStreamClock)
#include "tst_streamclock.moc"
