// One volume whoever sets it: our stream's volume changed in the desktop's mixer (pactl, as
// pavucontrol and GNOME's Volume Levels set it) moves the slider, is saved, comes back at the next
// start and on a stream made anew after the server restarted; the mute stays the mixer's. Run
// beside PulseAudio and beside PipeWire's PulseAudio server, with the window read by a screen
// reader.

#include "../support/testsoundserver.h"
#include "screenreader.h"
#include "soundrun.h"

#include <QTest>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTimeoutMs = 30000;
constexpr int kMixersLevel = 13107; // 20 %
// A level within 1 % of the full scale of the one expected.
bool near(int level, int expected)
{
    return std::abs(level - expected) <= 655;
}

int sliderLevel()
{
    const QList<AccessibleObject> sliders =
        ScreenReader::find(ScreenReader::read(), u"slider"_s, u"Réglage du Volume"_s);
    return sliders.isEmpty() ? -1 : sliders.front().text.toInt();
}

// What the desktop's mixer does to our stream.
bool mixer(const MetronomeRun &run, const QString &what, const QString &value)
{
    const std::optional<int> index = run.streamIndex();
    if (!index)
        return false;
    TestSoundServer::pactl({what, QString::number(*index), value});
    return true;
}

// The program playing, its stream on the server.
bool startPlaying(MetronomeRun &run)
{
    if (!run.start())
        return false;
    run.click(WindowPoints::kStartStop);
    return waitUntil([&] { return run.stream().contains(u"Corked: no"_s); }, kTimeoutMs);
}

} // namespace

class TestDesktopVolumeE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mixersVolumeIsTheSetting();
    void mixersVolumeOutlivesTheServer();
    void muteStaysTheMixers();
};

void TestDesktopVolumeE2E::mixersVolumeIsTheSetting()
{
    MetronomeRun run({.volume = 55000});
    QVERIFY2(startPlaying(run), qPrintable(run.stream()));
    QVERIFY(waitUntil([] { return sliderLevel() == 55000; }, kTimeoutMs));
    QVERIFY(mixer(run, u"set-sink-input-volume"_s, QString::number(kMixersLevel)));
    QVERIFY2(waitUntil([] { return near(sliderLevel(), kMixersLevel); }, kTimeoutMs),
             qPrintable(QString::number(sliderLevel())));
    // Nothing was sent back: the stream keeps the mixer's level.
    QVERIFY2(near(run.streamVolume().value_or(-1), kMixersLevel), qPrintable(run.stream()));
    QVERIFY(run.close());
    QVERIFY2(near(run.storedSetting(u"LeVolume"_s).toInt(), kMixersLevel),
             qPrintable(run.storedSetting(u"LeVolume"_s)));

    // The next start plays at it.
    QVERIFY2(startPlaying(run), qPrintable(run.stream()));
    QVERIFY2(near(run.streamVolume().value_or(-1), kMixersLevel), qPrintable(run.stream()));
    QVERIFY(run.close());
}

// The stream made anew on a restarted server gets the volume last heard, not the slider's first.
void TestDesktopVolumeE2E::mixersVolumeOutlivesTheServer()
{
    MetronomeRun run({.volume = 55000});
    QVERIFY2(startPlaying(run), qPrintable(run.stream()));
    QVERIFY(mixer(run, u"set-sink-input-volume"_s, QString::number(kMixersLevel)));
    QVERIFY2(waitUntil([] { return near(sliderLevel(), kMixersLevel); }, kTimeoutMs),
             qPrintable(QString::number(sliderLevel())));

    QVERIFY(TestSoundServer::kill());
    QVERIFY(TestSoundServer::start());
    QVERIFY2(waitUntil([&] { return run.stream().contains(u"Corked: no"_s); }, kTimeoutMs),
             qPrintable(run.stream()));
    QVERIFY2(near(run.streamVolume().value_or(-1), kMixersLevel), qPrintable(run.stream()));
    QVERIFY(near(sliderLevel(), kMixersLevel));
    QVERIFY(run.close());
}

// A stream muted in the mixer stays muted whatever the slider does; the mute is never undone.
void TestDesktopVolumeE2E::muteStaysTheMixers()
{
    MetronomeRun run({.volume = 30000});
    QVERIFY2(startPlaying(run), qPrintable(run.stream()));
    QVERIFY(mixer(run, u"set-sink-input-mute"_s, u"1"_s));
    QVERIFY(waitUntil([&] { return run.streamMuted(); }, kTimeoutMs));
    run.click(WindowPoints::kVolumeSlider);
    for (int i = 0; i < 5; ++i)
        run.key(u"Right"_s);
    QVERIFY2(waitUntil([&] { return run.streamVolume().value_or(0) > 33000; }, kTimeoutMs),
             qPrintable(run.stream()));
    QVERIFY2(run.streamMuted(), qPrintable(run.stream()));
    QVERIFY(run.close());
}

QTEST_GUILESS_MAIN(TestDesktopVolumeE2E)
#include "tst_desktopvolume_e2e.moc"
