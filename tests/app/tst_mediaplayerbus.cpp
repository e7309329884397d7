// The volume as the desktop's media controls see it and set it (MPRIS's 0.0 … 1.0), whatever
// number a caller sends.

#include "app/mediaplayerbus.h"

#include <QTest>

#include <limits>

// Checks the two conversions between a 0.0 … 1.0 volume and a 16-bit level without creating a bus
// object. A table of rows feeds one test with volumes in and out of range; the other takes each
// level to a volume and back.
class TestMediaPlayerBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void volumeAskedFor_data();
    void volumeAskedFor();
    void volumeShownIsTheSlidersLevel();
};

void TestMediaPlayerBus::volumeAskedFor_data()
{
    QTest::addColumn<double>("volume");
    QTest::addColumn<int>("level"); // -1: the volume stays as it is
    // Half of 65535 is 32767.5, so this row expects rounding up; cutting off the fraction would
    // give 32767.
    QTest::newRow("half") << 0.5 << 32768;
    QTest::newRow("silent") << 0.0 << 0;
    QTest::newRow("full") << 1.0 << 65535;
    QTest::newRow("below silent: silent") << -0.25 << 0;
    QTest::newRow("past full (MPRIS allows more): full") << 1.75 << 65535;
    QTest::newRow("infinite: full") << std::numeric_limits<double>::infinity() << 65535;
    QTest::newRow("not a number: unchanged") << std::numeric_limits<double>::quiet_NaN() << -1;
}

void TestMediaPlayerBus::volumeAskedFor()
{
    QFETCH(double, volume);
    QFETCH(int, level);
    const std::optional<quint16> asked = MediaPlayerBus::levelFor(volume);
    // A row's level of -1 expects an empty answer, so the level is compared only when there is
    // one.
    QCOMPARE(asked.has_value(), level >= 0);
    if (asked)
        QCOMPARE(int(*asked), level);
}

void TestMediaPlayerBus::volumeShownIsTheSlidersLevel()
{
    // The counter is an int because a quint16 would wrap from 65535 to 0 and the loop would never
    // end.
    for (int level = 0; level <= 65535; ++level) {
        const std::optional<quint16> back =
            MediaPlayerBus::levelFor(MediaPlayerBus::volumeFor(quint16(level)));
        if (!back || *back != level)
            QFAIL(qPrintable(QStringLiteral("level %1 did not come back").arg(level)));
    }
}

QTEST_GUILESS_MAIN(TestMediaPlayerBus)
#include "tst_mediaplayerbus.moc"
