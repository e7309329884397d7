// The information icon's sound: the desktop's event sound, played through the sound server
// beside the beat's stream and heard from its sink.

#include "../support/onsets.h"
#include "soundrun.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestEventSoundE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void informationMessageSounds();
};

void TestEventSoundE2E::informationMessageSounds()
{
    MetronomeRun run({});
    QVERIFY2(run.start(), "the window did not appear");
    LiveRecording recording;
    QVERIFY2(recording.start(), "nothing recorded from the test sink");
    // The beat is stopped: all the sink plays is the message's sound.
    QVERIFY(waitUntil([&] { return recording.frames() >= Onsets::kFrameRate / 2; }, 10000));
    QCOMPARE(Onsets::peak(recording.samples()), 0.0f);

    run.click(WindowPoints::kInformation);
    QVERIFY2(waitUntil([&] { return Onsets::peak(recording.samples()) > 0.01f; }, 10000),
             "the information message made no sound (is libcanberra's PulseAudio driver, "
             "libcanberra-pulse, installed?)");
    const QString message = DesktopDriver::waitForWindow(u"Information"_s, 10000);
    QVERIFY(!message.isEmpty());
    DesktopDriver::key(message, u"Return"_s);
    QVERIFY(
        waitUntil([] { return DesktopDriver::windowsTitled(u"Information"_s).isEmpty(); }, 10000));
    QVERIFY(run.close());
}

QTEST_GUILESS_MAIN(TestEventSoundE2E)
#include "tst_eventsound_e2e.moc"
