// The beat as the window runs it: Start/Stop, the sounds each beat asks for, the indicator.

#include "files/programfolder.h"
#include "formfixture.h"
#include "icons/iconlibrary.h"
#include "ui/image.h"
#include "ui/showlibraryicon.h"
#include "ui/updown.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Renders icon `number` at the style's large icon size and the label's pixel ratio, so that it can
// be compared pixel for pixel with what the label shows. The library is looked up from the current
// directory, which FormFixture sets. A library that does not load gives a null image.
QImage libraryPicture(const QWidget *image, int number)
{
    const auto library = IconLibrary::load(ProgramFiles::kIconLibrary.toString());
    const int size = image->style()->pixelMetric(QStyle::PM_LargeIconSize);
    return library ? library->iconAtPosition(number, size, image->devicePixelRatioF()).toImage()
                   : QImage();
}

// Works out the indicator's number from its pixels, by trying the rest, odd-beat and even-beat
// icons in turn. A picture that matches none of them gives 0, which fails the comparisons with 7,
// 9 and 11.
int shownIndicator(const TForm1 &form)
{
    const QImage shown = form.Image4->pixmap().toImage();
    for (const int number : {BeatEngine::kIndicatorAtRest, BeatEngine::kIndicatorOddBeat,
                             BeatEngine::kIndicatorEvenBeat}) {
        if (shown == libraryPicture(form.Image4, number))
            return number;
    }
    return 0;
}

} // namespace

// Runs a real form over a fake sound service. The tests work the controls, then look at two sides:
// the schedules handed to the service, and the beats Timer1 reports while the event loop runs.
class TestBeat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startBeatsAndStop();
    void indicatorShowsTheBeatBeingHeard();
    void accentControlsReachThePlanAtOnce();
};

void TestBeat::startBeatsAndStop()
{
    FormFixture fixture(
        "[METRONOME]\r\nLeTempo=400\r\nBattActif=oui\r\nBattement=2\r\nStyle=2\r\n");
    TForm1 &form = *fixture.form;
    QCOMPARE(shownIndicator(form), 7);
    // Each beat shown, by its serial and its sound. A loaded machine may show a beat late enough
    // that the next is due, and the window then shows only that one: the serial tells which
    // beat of the accent cycle each was.
    QStringList heard;
    QList<qint64> serials;
    connect(form.Timer1, &BeatTimer::timeout, this, [&] {
        heard << beatSoundFileName(form.Timer1->plan().lastBeat()->beat.sound);
        serials << form.Timer1->plan().lastBeat()->serial;
    });
    // The sound of the beat of that serial, counted from `first` (the first beat after Start),
    // with an accent of style `style` on every second beat.
    const auto expected = [](qint64 serial, qint64 first, int style) {
        return (serial - first) % 2 == 0 ? u"B1.wav"_s : u"B%1.wav"_s.arg(style + 1);
    };

    const qint64 started = fixture.sounds.clock().now();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    const qint64 clicked = fixture.sounds.clock().now();
    QCOMPARE(form.Button1->text(), u"Arrêter"_s);
    QCOMPARE(form.Timer1->interval(), 150);
    // The whole plan goes to the output at once: it plays every beat from it, from the click on.
    const BeatSchedule planned = fixture.sounds.schedules.last();
    QVERIFY(planned.running);
    QCOMPARE(planned.period, 150 * kFramesPerMs);
    QVERIFY(planned.anchor >= started && planned.anchor <= clicked);
    QCOMPARE(planned.accent, (AccentSettings{2, 2, true}));

    QTRY_VERIFY_WITH_TIMEOUT(heard.size() >= 4, 5000);
    for (qsizetype i = 0; i < 4; ++i)
        QCOMPARE(heard[i], expected(serials[i], 1, 2)); // the first beat ever counted is 1

    // A style change goes to the output as it is made, for the next beat: the beats counted by
    // then (one may be due and not shown yet, on a loaded machine) keep the style before.
    form.RadioButton4->setChecked(true);
    QCOMPARE(fixture.sounds.schedules.last().accent.style, 4);
    const qint64 countedBefore = form.Timer1->plan().lastBeat()->serial;
    const qsizetype before = heard.size();
    QTRY_VERIFY(heard.size() >= before + 2);
    for (qsizetype i = before; i < heard.size(); ++i)
        QCOMPARE(heard[i], expected(serials[i], 1, serials[i] <= countedBefore ? 2 : 4));

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(form.Button1->text(), u"Démarrer"_s);
    QVERIFY(!form.Timer1->isEnabled());
    QVERIFY(!fixture.sounds.schedules.last().running);
    // At rest once the Stop is heard, a commit lead on.
    QTRY_COMPARE(shownIndicator(form), 7);
    QCOMPARE(form.beatEngine().beatCounter(), 0);
    const qsizetype stopped = heard.size();
    QTest::qWait(400);
    QCOMPARE(heard.size(), stopped);
    QCOMPARE(shownIndicator(form), 7);

    // Start again: the accent cycle starts afresh, the indicator's phase goes on.
    const qint32 ticks = form.beatEngine().tickCount();
    const qint64 lastBefore = form.Timer1->plan().lastBeat()->serial;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTRY_VERIFY(heard.size() >= stopped + 2);
    form.Button1Click();
    // At rest, every beat the Stop counted has been shown.
    QTRY_COMPARE(shownIndicator(form), 7);
    QCOMPARE(serials.last(), form.Timer1->plan().lastBeat()->serial);
    for (qsizetype i = stopped; i < heard.size(); ++i)
        QCOMPARE(heard[i], expected(serials[i], lastBefore + 1, 4));
    QCOMPARE(form.beatEngine().tickCount(), ticks + qint32(serials.last() - lastBefore));
}

void TestBeat::indicatorShowsTheBeatBeingHeard()
{
    FormFixture fixture("[METRONOME]\r\nLeTempo=200\r\n");
    TForm1 &form = *fixture.form;
    struct Shown
    {
        qint64 serial;
        qint64 late; // how long after it was heard
        int picture;
    };
    QList<Shown> beats;
    // Connected after the window's own handler: the picture is the one the window shows.
    connect(form.Timer1, &BeatTimer::timeout, this, [&] {
        const auto &beat = form.Timer1->plan().lastBeat();
        beats.append(
            {beat->serial, fixture.sounds.clock().now() - beat->frame, shownIndicator(form)});
    });
    form.Button1Click();
    QTRY_VERIFY(beats.size() >= 3);
    const QList<Shown> running = beats;
    form.Button1Click();
    // The pictures alternate beat by beat (a loaded machine may show a beat so late that the
    // next is due, and then shows that one only: its serial tells which it is).
    for (const Shown &beat : running) {
        QCOMPARE(beat.picture, beat.serial % 2 == 1 ? 9 : 11);
        QVERIFY2(beat.late >= 0, "a beat was shown before it was heard");
    }
    QTRY_COMPARE(shownIndicator(form), 7);
}

// Changes one accent control at a time while the beat runs, and expects the newest schedule to
// hold that change along with the earlier ones: {1, 4, true}, then {1, 5, true}, then {3, 5,
// true}.
void TestBeat::accentControlsReachThePlanAtOnce()
{
    FormFixture fixture("[METRONOME]\r\nBattActif=non\r\nBattement=4\r\nStyle=1\r\n");
    TForm1 &form = *fixture.form;
    QCOMPARE(form.Timer1->plan().accent(), (AccentSettings{1, 4, false}));
    form.Button1Click();
    form.CheckBox1->setChecked(true);
    QCOMPARE(fixture.sounds.schedules.last().accent, (AccentSettings{1, 4, true}));
    // The position is set before the handler is called, since the schedule checked next must
    // already hold 5.
    form.UpDown2->setPosition(5);
    form.UpDown2Click(1);
    QCOMPARE(fixture.sounds.schedules.last().accent, (AccentSettings{1, 5, true}));
    form.RadioButton3->setChecked(true);
    QCOMPARE(fixture.sounds.schedules.last().accent, (AccentSettings{3, 5, true}));
    // None of the changes may have stopped the beat.
    QVERIFY(fixture.sounds.schedules.last().running);
    form.Button1Click();
}

QTEST_MAIN(TestBeat)
#include "tst_beat.moc"
