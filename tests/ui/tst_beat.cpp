// The beat as the window runs it: Start/Stop, the sounds each beat asks for, the indicator.

#include "formfixture.h"
#include "icons/iconlibrary.h"
#include "icons/showlibraryicon.h"
#include "ui/image.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QImage libraryPicture(const QWidget *image, int number)
{
    const auto library = IconLibrary::load(kIconLibraryName);
    const int size = image->style()->pixelMetric(QStyle::PM_LargeIconSize);
    return library ? library->iconAtPosition(number, size, image->devicePixelRatioF()).toImage()
                   : QImage();
}

int shownIndicator(const TForm1 &form)
{
    const QImage shown = form.Image4->pixmap().toImage();
    for (const int number : {7, 9, 11}) {
        if (shown == libraryPicture(form.Image4, number))
            return number;
    }
    return 0;
}

} // namespace

class TestBeat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startBeatsAndStop();
    void indicatorFollowsTheSound();
    void stopBeforeTheBeatIsHeardWithdrawsIt();
};

void TestBeat::startBeatsAndStop()
{
    FormFixture fixture(
        "[METRONOME]\r\nLeTempo=400\r\nBattActif=oui\r\nBattement=2\r\nStyle=2\r\n");
    TForm1 &form = *fixture.form;
    QCOMPARE(shownIndicator(form), 7);

    const ClockReading started = fixture.sounds.clock().now();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(form.Button1->text(), u"Arrêter"_s);
    QCOMPARE(form.Timer1->interval(), 150);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.sounds.played.size() >= 5, 5000);

    const auto &played = fixture.sounds.played;
    QStringList names;
    for (const auto &sound : played.first(5))
        names << sound.fileName;
    QCOMPARE(names, (QStringList{u"B1.wav"_s, u"B3.wav"_s, u"B1.wav"_s, u"B3.wav"_s, u"B1.wav"_s}));
    // The first beat one full period after Start, then exactly one period apart.
    const qint64 period = 150 * kFrameRate / 1000;
    QVERIFY(qAbs(played[0].at.frame - (started.frame + period)) < period / 10);
    for (qsizetype i = 1; i < played.size(); ++i)
        QCOMPARE(played[i].at.frame - played[i - 1].at.frame, period);

    // A style change takes effect on the next beat.
    form.RadioButton4->setChecked(true);
    const qsizetype before = played.size();
    QTRY_VERIFY(played.size() >= before + 2);
    QVERIFY(played[before].fileName == u"B5.wav"_s || played[before + 1].fileName == u"B5.wav"_s);

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(form.Button1->text(), u"Démarrer"_s);
    QVERIFY(!form.Timer1->isEnabled());
    QCOMPARE(shownIndicator(form), 7);
    QCOMPARE(form.beatEngine().beatCounter(), 0);
    const qsizetype stopped = played.size();
    QTest::qWait(400);
    QCOMPARE(played.size(), stopped);

    // Start again: the accent cycle starts afresh, the indicator's phase goes on.
    const qint32 ticks = form.beatEngine().tickCount();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTRY_VERIFY(played.size() >= stopped + 2);
    QCOMPARE(played[stopped].fileName, u"B1.wav"_s);
    QCOMPARE(played[stopped + 1].fileName, u"B5.wav"_s);
    QCOMPARE(form.beatEngine().tickCount(), ticks + qint32(played.size() - stopped));
}

void TestBeat::indicatorFollowsTheSound()
{
    FormFixture fixture("[METRONOME]\r\nLeTempo=200\r\n");
    TForm1 &form = *fixture.form;
    QList<std::pair<ClockReading, int>> beats; // when each beat sounds, what the picture was
    connect(form.Timer1, &WindowTimer::timeout, this, [&] {
        beats.append({form.Timer1->dueTime(), shownIndicator(form)});
    });
    form.Button1Click();

    // Handled ahead of its sound, the beat leaves the picture alone until the sound is heard.
    QTRY_VERIFY(beats.size() >= 1);
    QCOMPARE(beats[0].second, 7);
    QTRY_COMPARE(shownIndicator(form), 9);
    QVERIFY(fixture.sounds.clock().now().frame >= beats[0].first.frame);
    QTRY_VERIFY(beats.size() >= 2);
    QCOMPARE(beats[1].second, 9);
    QTRY_COMPARE(shownIndicator(form), 11);
    QVERIFY(fixture.sounds.clock().now().frame >= beats[1].first.frame);
    form.Button1Click();
}

void TestBeat::stopBeforeTheBeatIsHeardWithdrawsIt()
{
    FormFixture fixture("[METRONOME]\r\nLeTempo=200\r\n");
    TForm1 &form = *fixture.form;
    form.Button1Click();
    QTRY_VERIFY(!fixture.sounds.played.isEmpty());
    // Handled ahead of its sound: a stop now means the beat never comes.
    if (fixture.sounds.clock().now().frame < fixture.sounds.played.first().at.frame) {
        form.Button1Click();
        QCOMPARE(fixture.sounds.withdrawals, 1);
        QTest::qWait(150);
        QCOMPARE(shownIndicator(form), 7);
    }
}

QTEST_MAIN(TestBeat)
#include "tst_beat.moc"
