// One volume whoever sets it: what the stream's volume does with the owner's changes and with the
// volumes the server reports, set by the program itself or by the desktop's mixer.

#include "audio/streamvolume.h"

#include <QTest>

namespace {

pa_cvolume serverVolume(pa_volume_t volume, quint8 channels = 1)
{
    pa_cvolume cvolume{};
    pa_cvolume_set(&cvolume, channels, volume);
    return cvolume;
}

} // namespace

class TestStreamVolume : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportFromTheServer_data();
    void reportFromTheServer();
    void everyLevelComesBackFromTheServerAsItWent();
};

void TestStreamVolume::reportFromTheServer_data()
{
    QTest::addColumn<int>("owners");        // set by the owner and handed over; -1: nothing
    QTest::addColumn<int>("ownersWaiting"); // set by the owner and not handed over yet; -1: none
    QTest::addColumn<uint>("reported");     // what the server says the stream plays at
    QTest::addColumn<uint>("channels");
    QTest::addColumn<int>("news");       // what the owner takes as set elsewhere; -1: nothing
    QTest::addColumn<uint>("newStream"); // what a stream made anew (a restarted server) gets

    const uint full = PA_VOLUME_NORM;
    const auto server = [](int level) { return uint(StreamVolume::toServer(quint16(level))); };
    QTest::newRow("our own change coming back: no news")
        << 30000 << -1 << server(30000) << 1u << -1 << server(30000);
    QTest::newRow("our own change a step off (PipeWire's rounding): no news")
        << 30000 << -1 << server(30000) + 1 << 1u << -1 << server(30000);
    QTest::newRow("the mixer's 20 %: the volume from now on")
        << 55000 << -1 << 13107u << 1u << 13107 << 13107u;
    QTest::newRow("the mixer's change on two channels: the louder")
        << 55000 << -1 << 13107u << 2u << 13107 << 13107u;
    QTest::newRow("the mixer amplifying past 100 %: full on our scale")
        << 55000 << -1 << full * 3 / 2 << 1u << 65535 << full * 3 / 2;
    QTest::newRow("the mixer at 0 %") << 55000 << -1 << 0u << 1u << 0 << 0u;
    QTest::newRow("the owner's change waiting: it wins, the report is older")
        << 55000 << 30000 << 13107u << 1u << -1 << server(30000);
    QTest::newRow("never set: full, as the server starts it")
        << -1 << -1 << full << 1u << -1 << full;
}

void TestStreamVolume::reportFromTheServer()
{
    QFETCH(int, owners);
    QFETCH(int, ownersWaiting);
    QFETCH(uint, reported);
    QFETCH(uint, channels);
    QFETCH(int, news);
    QFETCH(uint, newStream);

    StreamVolume volume;
    if (owners >= 0 && volume.set(quint16(owners)))
        volume.forNewStream(); // handed over
    if (ownersWaiting >= 0)
        QVERIFY(volume.set(quint16(ownersWaiting)));

    QCOMPARE(volume.heard(serverVolume(reported, quint8(channels))), news >= 0);
    const std::optional<quint16> taken = volume.takeHeard();
    QCOMPARE(taken.has_value(), news >= 0);
    if (taken) {
        QCOMPARE(int(*taken), news);
        QVERIFY(!volume.takeHeard()); // once
        // The window's slider moves to it and hands it over: nothing is sent back.
        QVERIFY(!volume.set(*taken));
    }
    const pa_cvolume made = volume.forNewStream();
    QCOMPARE(uint(pa_cvolume_max(&made)), newStream);
}

void TestStreamVolume::everyLevelComesBackFromTheServerAsItWent()
{
    for (int level = 0; level <= SoundService::kFullVolume; ++level) {
        const auto sent = StreamVolume::toServer(quint16(level));
        QVERIFY(sent <= PA_VOLUME_NORM);
        if (StreamVolume::fromServer(sent) != level)
            QFAIL(qPrintable(QStringLiteral("level %1 came back as %2")
                                 .arg(level)
                                 .arg(StreamVolume::fromServer(sent))));
    }
}

QTEST_GUILESS_MAIN(TestStreamVolume)
#include "tst_streamvolume.moc"
