// The window's sound system, loaded from the sound module when first needed: the real module
// (without a sound server it plays nothing, as the program does then) and a missing one.
#include "app/deferredsound.h"
#include "metronome/beattimer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

bool moduleLoaded()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) &&
           maps.readAll().contains(QByteArray('/' + QByteArray(SoundModule::kFileName)));
}

// Readings of the timeline over a while, each no earlier than the one before.
bool timelineGoesOn(const MediaClock &clock, qint64 &last)
{
    for (int i = 0; i < 200; ++i) {
        const qint64 now = clock.now();
        if (now < last)
            return false;
        last = now;
        QTest::qWait(1);
    }
    return true;
}

} // namespace

class TestDeferredSound : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsOnTheFirstStartAndTakesOverWhatCameBefore();
    void missingModuleLeavesTheBeatSilent();
};

// Run first: the module is loaded once for the whole process.
void TestDeferredSound::loadsOnTheFirstStartAndTakesOverWhatCameBefore()
{
    QVERIFY(!moduleLoaded());
    DeferredSound sound(QStringLiteral(METRONOME_SOUND_MODULE));
    sound.setVolume(1000);
    BeatTimer beat(sound);
    beat.setInterval(250);
    beat.setAccent({2, 3, true});
    QVERIFY2(!moduleLoaded(), "loaded before it was needed");
    // Nothing plays the changes yet: they stand as meant.
    QCOMPARE(sound.confirmed().kind(), ConfirmationNews::Kind::NothingPlays);
    QCOMPARE(beat.plan().intervalMs(), 250);

    qint64 last = 0;
    QVERIFY(timelineGoesOn(sound.clock(), last));
    QSignalSpy beats(&beat, &BeatTimer::timeout);
    beat.setEnabled(true); // Start: loaded at once, and the beat goes on from the timeline
    QVERIFY(moduleLoaded());
    QVERIFY(timelineGoesOn(sound.clock(), last));
    QTRY_VERIFY_WITH_TIMEOUT(beats.count() >= 2, 5000);
    QCOMPARE(beat.plan().intervalMs(), 250);
    QVERIFY(beat.plan().accent().on);
    QVERIFY(sound.load()); // once only
    beat.setEnabled(false);
}

void TestDeferredSound::missingModuleLeavesTheBeatSilent()
{
    DeferredSound sound(u"/nonexistent/"_s + QLatin1StringView(SoundModule::kFileName));
    BeatTimer beat(sound);
    QSignalSpy beats(&beat, &BeatTimer::timeout);
    beat.setInterval(100);
    beat.setEnabled(true);
    QVERIFY(!sound.load());
    sound.beep(SoundService::Beep::Error);
    // The beat runs on the CPU's clock, as it does without a sound server.
    QTRY_VERIFY_WITH_TIMEOUT(beats.count() >= 2, 5000);
    qint64 last = 0;
    QVERIFY(timelineGoesOn(sound.clock(), last));
    QCOMPARE(sound.commitLead(), SoundModule::kHandOffFrames);
}

QTEST_GUILESS_MAIN(TestDeferredSound)
#include "tst_deferredsound.moc"
