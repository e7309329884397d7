// The tempo and accent-interval arrows, the hold acceleration and the volume slider's keys.

#include "formfixture.h"
#include "ui/updown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Settings with tempo 180, accent off and volume 55000, the start for the tests whose expected
// numbers count from 180: one step up gives 181, one down 179.
const QByteArray kDesign = "[METRONOME]\r\nLeTempo=180\r\nBattActif=non\r\nBattement=4\r\n"
                           "LeVolume=55000\r\nStyle=1\r\n";

// Gives only the tempo and the accent interval, enough for the tempo rows. The number is written
// as it comes, so a row can also start outside the range the arrows accept, such as 0 or 500.
QByteArray withTempo(int tempo)
{
    return "[METRONOME]\r\nLeTempo=" + QByteArray::number(tempo) + "\r\nBattement=4\r\n";
}
} // namespace

// Each test builds its own window from a small settings text, drives a control by a direct call or
// by synthetic events, then compares the control, the text beside it, the timers and the volumes
// the fixture's sound service recorded. Timer1 carries the beat period. Timer2 is the hold timer:
// a tempo step starts it, its timeout raises the arrows' increment from 1 to 10, and a release
// stops it and puts the increment back to 1.
class TestSelectors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tempoSteps_data();
    void tempoSteps();
    void holdAccelerates();
    void releaseOutsideAfterPress();
    void keyboardStepsStartTheHold();
    void tempoChangeWhileRunningRetimes();
    void accentSteps_data();
    void accentSteps();
    void volumeKeys_data();
    void volumeKeys();
    void volumeAppliedOnceAtCreation();
    void otherVolumeKeys();
};

// Steps as a string: "+" up, "-" down; the step size is the hold state's.
void TestSelectors::tempoSteps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("stepSize");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("period");

    // The period is one minute in milliseconds divided by the tempo, without its fraction: 60000 /
    // 181 = 331.49, so 331. For 30 it is 2000 and for 400 it is 150.
    QTest::newRow("180 up") << 180 << u"+"_s << 1 << 181 << u"181"_s << 331;
    QTest::newRow("180 up, up, down") << 180 << u"++-"_s << 1 << 181 << u"181"_s << 331;
    // The arrows can reach 29 and 401, one beyond each end of the tempos a step leaves behind.
    // Landing there makes the step wrap: 400 + 1 = 401 becomes 30, and 30 - 1 = 29 becomes 400.
    QTest::newRow("400 up wraps to 30") << 400 << u"+"_s << 1 << 30 << u"030"_s << 2000;
    QTest::newRow("30 down wraps to 400") << 30 << u"-"_s << 1 << 400 << u"400"_s << 150;
    // A step of 10 is cut at the range's end before it wraps, so the excess is not carried over:
    // 395 + 10 = 405 is held at 401, which gives 30 and not 34.
    QTest::newRow("by 10: 395 up reaches 401, wraps to 30")
        << 395 << u"+"_s << 10 << 30 << u"030"_s << 2000;
    QTest::newRow("by 10: 35 down reaches 29, wraps to 400")
        << 35 << u"-"_s << 10 << 400 << u"400"_s << 150;
    QTest::newRow("by 10: 31 down stops at 29, wraps to 400")
        << 31 << u"-"_s << 10 << 400 << u"400"_s << 150;
    QTest::newRow("by 10: 180 up twice") << 180 << u"++"_s << 10 << 200 << u"200"_s << 300;
    // The settings can leave the arrows on an end value, since loading clamps without wrapping:
    // 500 is held at 401 and 0 at 29. A step further out cannot move the position, yet it must
    // still wrap. From 29 a step up is an ordinary one, to 30.
    QTest::newRow("401 from the settings, up: 30") << 500 << u"+"_s << 1 << 30 << u"030"_s << 2000;
    QTest::newRow("29 from the settings, down: 400") << 0 << u"-"_s << 1 << 400 << u"400"_s << 150;
    QTest::newRow("29 from the settings, up: 30") << 0 << u"+"_s << 1 << 30 << u"030"_s << 2000;
}

void TestSelectors::tempoSteps()
{
    QFETCH(int, start);
    QFETCH(QString, steps);
    QFETCH(int, stepSize);
    QFETCH(int, tempo);
    QFETCH(QString, display);
    QFETCH(int, period);

    FormFixture fixture(withTempo(start));
    TForm1 &form = *fixture.form;
    // Calls the hold timer's handler directly, so the steps below are already by 10 without two
    // seconds of waiting.
    if (stepSize == 10)
        form.Timer2Timer();
    for (const QChar step : steps)
        form.UpDown1->step(step == u'+' ? UpDown::Direction::Up : UpDown::Direction::Down);
    QCOMPARE(form.UpDown1->position(), tempo);
    QCOMPARE(form.MaskEdit1->text(), display);
    QCOMPARE(form.Timer1->interval(), period);
    QVERIFY(!form.Timer1->isEnabled()); // a step while stopped only sets the period Start uses
    QVERIFY(form.Timer2->isEnabled());
}

void TestSelectors::holdAccelerates()
{
    FormFixture fixture(kDesign);
    TForm1 &form = *fixture.form;
    UpDown *arrows = form.UpDown1;
    const QPoint upArrow(6, 3);

    // Waiting before the first click changes nothing: the hold timer starts with a step.
    QVERIFY(!form.Timer2->isEnabled());
    // A press without its release, so the hold lasts through the checks below.
    QTest::mousePress(arrows, Qt::LeftButton, {}, upArrow);
    QCOMPARE(form.UpDown1->position(), 181);
    QVERIFY(form.Timer2->isEnabled());
    // Emitting the signal runs the connected handler at once, so the test does not depend on the
    // clock here.
    Q_EMIT form.Timer2->timeout(); // two seconds of holding
    QCOMPARE(form.UpDown1->increment(), 10);
    arrows->step(UpDown::Direction::Up); // an auto-repeat
    QCOMPARE(form.UpDown1->position(), 191);
    QTest::mouseRelease(arrows, Qt::LeftButton, {}, upArrow);
    QVERIFY(!form.Timer2->isEnabled());
    QCOMPARE(form.UpDown1->increment(), 1);
    // A full click after the release: 191 + 1 = 192 shows that the step of 10 did not outlive the
    // hold.
    QTest::mouseClick(arrows, Qt::LeftButton, {}, upArrow);
    QCOMPARE(form.UpDown1->position(), 192);
    QCOMPARE(form.MaskEdit1->text(), u"192"_s);

    // The real hold timer: steps of 10 two seconds after a step that no release ended.
    QTest::keyPress(arrows, Qt::Key_Up);
    QCOMPARE(form.UpDown1->increment(), 1);
    // Keeps the event loop running until the increment changes, with a second to spare over the
    // two-second hold.
    QTRY_COMPARE_WITH_TIMEOUT(form.UpDown1->increment(), 10, 3000);
    QTest::mouseClick(arrows, Qt::RightButton, {}, upArrow); // any button's release ends it
    QCOMPARE(form.UpDown1->increment(), 1);
    QCOMPARE(form.UpDown1->position(), 193); // the right button does not step
}

void TestSelectors::releaseOutsideAfterPress()
{
    FormFixture fixture(kDesign);
    TForm1 &form = *fixture.form;
    // This point lies on the lower arrow, hence 179. The upper one is hit at (6, 3) in these
    // tests.
    QTest::mousePress(form.UpDown1, Qt::LeftButton, {}, QPoint(6, 17));
    QCOMPARE(form.UpDown1->position(), 179);
    form.Timer2Timer();
    // The arrows hold the mouse: a release far away still ends the hold.
    QTest::mouseRelease(form.UpDown1, Qt::LeftButton, {}, QPoint(60, 60));
    QCOMPARE(form.UpDown1->increment(), 1);
    QVERIFY(!form.Timer2->isEnabled());
    // Other buttons count only over the arrows.
    form.Timer2->setEnabled(true);
    QTest::mouseRelease(form.UpDown1, Qt::MiddleButton, {}, QPoint(60, 60));
    QVERIFY(form.Timer2->isEnabled());
    QTest::mouseRelease(form.UpDown1, Qt::MiddleButton, {}, QPoint(6, 3));
    QVERIFY(!form.Timer2->isEnabled());
}

namespace {
// QTest's key helpers take no auto-repeat flag, so the event is built here. sendEvent delivers it
// before returning, and the caller can check the result on the next line.
void sendKey(QWidget *to, QEvent::Type type, Qt::Key key, bool autoRepeat)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(to, &event);
}
} // namespace

// A key held steps as a mouse button held does, and its release ends the hold as the button's
// does: the next single press steps by 1.
void TestSelectors::keyboardStepsStartTheHold()
{
    FormFixture fixture(kDesign);
    TForm1 &form = *fixture.form;
    UpDown *arrows = form.UpDown1;
    sendKey(arrows, QEvent::KeyPress, Qt::Key_Up, false);
    QCOMPARE(arrows->position(), 181);
    QVERIFY(form.Timer2->isEnabled());
    // The key's auto-repeat: its releases do not let the key go.
    sendKey(arrows, QEvent::KeyRelease, Qt::Key_Up, true);
    sendKey(arrows, QEvent::KeyPress, Qt::Key_Up, true);
    QCOMPARE(arrows->position(), 182);
    QVERIFY(form.Timer2->isEnabled());
    Q_EMIT form.Timer2->timeout(); // two seconds of holding
    // The repeat flag on this release must keep the increment at 10: the next press goes from 182
    // to 192. If it counted as a real release, the position would be 183.
    sendKey(arrows, QEvent::KeyRelease, Qt::Key_Up, true);
    sendKey(arrows, QEvent::KeyPress, Qt::Key_Up, true);
    QCOMPARE(arrows->position(), 192);
    sendKey(arrows, QEvent::KeyRelease, Qt::Key_Up, false);
    QVERIFY(!form.Timer2->isEnabled());
    QCOMPARE(arrows->increment(), 1);

    // Both clicks step by 1, from 192 to 191 and then 190, because each click's own release ends
    // the hold its press started.
    QTest::keyClick(arrows, Qt::Key_Down);
    QCOMPARE(arrows->position(), 191);
    QTest::keyClick(arrows, Qt::Key_Down);
    QCOMPARE(arrows->position(), 190);
    QCOMPARE(form.MaskEdit1->text(), u"190"_s);
    QVERIFY(!form.Timer2->isEnabled());
}

void TestSelectors::tempoChangeWhileRunningRetimes()
{
    FormFixture fixture(kDesign);
    TForm1 &form = *fixture.form;
    // Start sets the period from the tempo: 60000 / 180 gives 333. The step then changes the
    // interval of the running timer without stopping it.
    form.Button1Click();
    QCOMPARE(form.Timer1->interval(), 333);
    QVERIFY(form.Timer1->isEnabled());
    form.UpDown1->step(UpDown::Direction::Up);
    QCOMPARE(form.Timer1->interval(), 331);
    QVERIFY(form.Timer1->isEnabled());
}

void TestSelectors::accentSteps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("display");

    QTest::newRow("4 up") << 4 << true << 5 << u"05"_s;
    // The accent interval wraps within 1 to 12, and its display is padded to two digits where the
    // tempo has three.
    QTest::newRow("12 up wraps to 1") << 12 << true << 1 << u"01"_s;
    QTest::newRow("1 down wraps to 12") << 1 << false << 12 << u"12"_s;
    QTest::newRow("10 up") << 10 << true << 11 << u"11"_s;
}

void TestSelectors::accentSteps()
{
    QFETCH(int, start);
    QFETCH(bool, up);
    QFETCH(int, interval);
    QFETCH(QString, display);

    FormFixture fixture("[METRONOME]\r\nLeTempo=180\r\nBattement=" + QByteArray::number(start));
    TForm1 &form = *fixture.form;
    QTest::keyClick(form.UpDown2, up ? Qt::Key_Up : Qt::Key_Down);
    QCOMPARE(form.UpDown2->position(), interval);
    QCOMPARE(form.MaskEdit2->text(), display);
    QVERIFY(!form.Timer2->isEnabled()); // no hold on the accent arrows
}

void TestSelectors::volumeKeys_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("end");
    QTest::addColumn<QList<quint16>>("applied");

    // Builds the row's name from the key and the start value, which keeps the names distinct. The
    // key travels as an int and is cast back in the test.
    auto row = [](int start, Qt::Key key, int end, QList<quint16> applied) {
        QTest::addRow("%s from %d", key == Qt::Key_Left ? "Left" : "Right", start)
            << start << int(key) << end << applied;
    };
    // The handler's coarse move, the slider's own step, then the key's release.
    row(0, Qt::Key_Left, 0, {0});
    row(500, Qt::Key_Left, 499, {499, 499});
    row(30000, Qt::Key_Left, 28999, {29000, 28999, 28999});
    row(64800, Qt::Key_Left, 63799, {63800, 63799, 63799});
    row(65000, Qt::Key_Left, 63999, {64000, 63999, 63999});
    row(65535, Qt::Key_Left, 64534, {64535, 64534, 64534});
    row(0, Qt::Key_Right, 1001, {1000, 1001, 1001});
    row(500, Qt::Key_Right, 1501, {1500, 1501, 1501});
    row(30000, Qt::Key_Right, 31001, {31000, 31001, 31001});
    // Near the top, 64800 still takes the coarse move, held at 65535, and the slider's own step
    // then has nowhere to go. From 65000 the coarse move is skipped, which leaves 65001.
    row(64800, Qt::Key_Right, 65535, {65535, 65535});
    row(65000, Qt::Key_Right, 65001, {65001, 65001});
    row(65535, Qt::Key_Right, 65535, {65535});
}

void TestSelectors::volumeKeys()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, end);
    QFETCH(QList<quint16>, applied);

    FormFixture fixture("[METRONOME]\r\nLeVolume=" + QByteArray::number(start));
    TForm1 &form = *fixture.form;
    // Drops what creating the window applied, so that the list holds the key's effects alone.
    fixture.sounds.volumes.clear();
    QTest::keyClick(form.TrackBar1, Qt::Key(key));
    QCOMPARE(form.TrackBar1->value(), end);
    QCOMPARE(fixture.sounds.volumes, applied);
}

void TestSelectors::volumeAppliedOnceAtCreation()
{
    // Moved by the settings, then applied once more; left alone, applied once.
    FormFixture moved("[METRONOME]\r\nLeVolume=1234");
    // QSlider signals a change only when the value differs. Loading 1234 moves the slider and so
    // applies it once by itself, before the application made at every creation.
    QCOMPARE(moved.sounds.volumes, (QList<quint16>{1234, 1234}));
    FormFixture untouched("[METRONOME]\r\nLeVolume=55000");
    QCOMPARE(untouched.sounds.volumes, QList<quint16>{55000});
}

void TestSelectors::otherVolumeKeys()
{
    FormFixture fixture("[METRONOME]\r\nLeVolume=30000");
    QSlider *slider = fixture.form->TrackBar1;
    // These keys get no coarse move: Up adds 1, and Page Down takes off 2, from 30001 to 29999.
    QTest::keyClick(slider, Qt::Key_Up);
    QCOMPARE(slider->value(), 30001);
    QTest::keyClick(slider, Qt::Key_PageDown);
    QCOMPARE(slider->value(), 29999);
    QTest::keyClick(slider, Qt::Key_End);
    QCOMPARE(slider->value(), 65535);
    QTest::keyClick(slider, Qt::Key_Home);
    QCOMPARE(slider->value(), 0);
    QCOMPARE(fixture.sounds.volumes.last(), quint16{0});
}

QTEST_MAIN(TestSelectors)
#include "tst_selectors.moc"
