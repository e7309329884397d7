// The window as designed: every control by name, parent, place, text, hint and state.

#include "../support/fakesoundservice.h"
#include "ui/groupbox.h"
#include "ui/image.h"
#include "ui/unit1.h"
#include "ui/updown.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTest>

using namespace Qt::StringLiterals;

// Holds the window to its design values: places, texts, hints, ranges, pictures, focus order and
// what screen readers are told. init builds a new form from the shipped settings for each test or
// data row and cleanup deletes it, so a test may step the arrows or add widgets without touching
// the next. control runs once per row of control_data, while the other tests read m_form directly.
// Some values are expected in several places, such as the tempo of 180, and have to be changed
// together.
class TestLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void control_data();
    void control();
    void window();
    void tabOrder();
    void selectorsAndSlider();
    void pictures();
    void accessibleArrows();
    void groupBoxesDrawAsTheStyleDoes();

private:
    // Made before the form, which is given a reference to it, and deleted after it.
    FakeSoundService *m_sounds = nullptr;
    TForm1 *m_form = nullptr;
};

void TestLayout::init()
{
    // The icon library is opened by its bare name: run from the program folder.
    const QString program = qEnvironmentVariable("METRONOME_PROGRAM_DIR") + u'/';
    QDir::setCurrent(program);
    m_sounds = new FakeSoundService;
    m_form = new TForm1(*m_sounds, UserFiles::inProgramFolder(
                                       program)); // the shipped settings hold the design values
}

void TestLayout::cleanup()
{
    // The form goes first, so that the sound service it was given still exists while it is
    // destroyed.
    delete m_form;
    delete m_sounds;
}

void TestLayout::control_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");

    // A null string compares equal to an empty one, so this matches a control with no text or no
    // hint.
    const QString none;
    // Values go in the order of the columns above. Places are relative to the parent: UpDown1 is
    // at (83, 25) in Tempo, itself at (8, 8) in TabControl1, at (8, 8) in the form, so it shows at
    // (99, 41).
    auto row = [](const QString &name, const QString &parent, QRect geometry, const QString &text,
                  const QString &hint) {
        QTest::newRow(qPrintable(name)) << name << parent << geometry << text << hint;
    };
    row(u"Image7"_s, u"Form1"_s, {28, 158, 16, 16}, none,
        u"Cliquez ici pour lire les instructions"_s);
    // Starts at 44, right where Image7 ends (28 + 16). The text is expected without a first
    // letter.
    row(u"Label6"_s, u"Form1"_s, {44, 158, 49, 13}, u"nformation"_s, none);
    row(u"Button1"_s, u"Form1"_s, {152, 152, 75, 25}, u"Démarrer"_s,
        u"Cliquez ici pour démarrer et arrêter le métronome"_s);
    row(u"TabControl1"_s, u"Form1"_s, {8, 8, 233, 139}, none, none);
    row(u"Tempo"_s, u"TabControl1"_s, {8, 8, 105, 65}, u"Réglage Tempo"_s, none);
    row(u"Image2"_s, u"Tempo"_s, {4, 12, 49, 49}, none, none);
    row(u"UpDown1"_s, u"Tempo"_s, {83, 25, 12, 21}, none,
        u"Cliquez ici pour augmenter ou diminuer le tempo"_s);
    // Ends at 83 (58 + 25), where UpDown1 starts, so field and arrows touch. MaskEdit2 and UpDown2
    // meet the same way at 67 (48 + 19).
    row(u"MaskEdit1"_s, u"Tempo"_s, {58, 25, 25, 21}, u"180"_s,
        u"Tempo - Cliquez sur les flèches ci-contre..."_s);
    row(u"Beat"_s, u"TabControl1"_s, {120, 8, 105, 65}, u"Battement"_s, none);
    row(u"Image1"_s, u"Beat"_s, {0, 13, 49, 49}, none, none);
    row(u"CheckBox1"_s, u"Beat"_s, {48, 16, 55, 17}, u"Activé"_s,
        u"Activation du battement  tous les X temps"_s);
    row(u"UpDown2"_s, u"Beat"_s, {67, 35, 12, 21}, none,
        u"Cliquez ici pour préciser le temps entre chaque battement"_s);
    // The field shows two digits, while the position of UpDown2 is the plain number 4.
    row(u"MaskEdit2"_s, u"Beat"_s, {48, 35, 19, 21}, u"04"_s, u"Temps entre chaque battement"_s);
    // The space at the end belongs to the expected title; the comparison is exact.
    row(u"Volume"_s, u"TabControl1"_s, {8, 74, 217, 57}, u"Réglage Volume "_s, none);
    row(u"Image3"_s, u"Volume"_s, {8, 18, 33, 33}, none, none);
    row(u"Label3"_s, u"Volume"_s, {48, 16, 39, 13}, u"-          +"_s, none);
    row(u"TrackBar1"_s, u"Volume"_s, {41, 28, 56, 17}, none, u"Réglage du Volume"_s);
    row(u"Image4"_s, u"Volume"_s, {95, 12, 45, 41}, none, none);
    row(u"Panel1"_s, u"Volume"_s, {144, 0, 57, 17}, none, none);
    row(u"Label8"_s, u"Panel1"_s, {2, 0, 52, 13}, u"Choix Style"_s, none);
    // The figures 1 to 4 are Label4, Label5, Label7 and Label1 in that order, each 4 pixels right
    // of the left edge of its radio button.
    row(u"Label4"_s, u"Volume"_s, {148, 16, 6, 13}, u"1"_s, none);
    row(u"Label5"_s, u"Volume"_s, {164, 16, 6, 13}, u"2"_s, none);
    row(u"Label7"_s, u"Volume"_s, {180, 16, 6, 13}, u"3"_s, none);
    row(u"Label1"_s, u"Volume"_s, {196, 16, 6, 13}, u"4"_s, none);
    // The buttons are 17 wide but 16 apart, so each overlaps the next by one pixel: this one ends
    // at 161 and the next starts at 160.
    row(u"RadioButton1"_s, u"Volume"_s, {144, 32, 17, 17}, none, u"Style de battement n°1"_s);
    row(u"RadioButton2"_s, u"Volume"_s, {160, 32, 17, 17}, none, u"Style de battement n°2"_s);
    row(u"RadioButton3"_s, u"Volume"_s, {176, 32, 17, 17}, none, u"Style de battement n°3"_s);
    row(u"RadioButton4"_s, u"Volume"_s, {192, 32, 17, 17}, none, u"Style de battement n°4"_s);
}

void TestLayout::control()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, hint);

    // The search goes through all levels below the form, so a control moved to another parent is
    // still found and only the parent check reports it.
    auto *widget = m_form->findChild<QWidget *>(name);
    QVERIFY2(widget, "no such control");
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->toolTip(), hint);
    QVERIFY(widget->isEnabled());

    // Stays null for controls that are none of the kinds below, such as the arrows and the slider,
    // and so matches rows without text. Check boxes and radio buttons are read as abstract
    // buttons.
    QString shown;
    if (auto *label = qobject_cast<QLabel *>(widget))
        shown = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        shown = button->text();
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        shown = edit->text();
    else if (auto *group = qobject_cast<QGroupBox *>(widget))
        shown = group->title();
    QCOMPARE(shown, text);

    // Screen readers name every control that has no text of its own by its hint.
    if (text.isEmpty() && !hint.isEmpty())
        QCOMPARE(widget->accessibleName(), hint);
}

void TestLayout::window()
{
    QCOMPARE(m_form->objectName(), u"Form1"_s);
    QCOMPARE(m_form->windowTitle(), u"Métronome Kalvetro"_s);
    // The width is that of TabControl1 with a margin of 8 on both sides: 8 + 233 + 8 = 249.
    QCOMPARE(m_form->size(), QSize(249, 185));
    // Equal limits mean that the window cannot be resized, which the fixed places of the controls
    // rely on.
    QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
    const Qt::WindowFlags flags = m_form->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!m_form->windowIcon().isNull());
    // Both timers have their intervals, in milliseconds, but neither may run in a newly built
    // form.
    QVERIFY(!m_form->Timer1->isEnabled());
    QCOMPARE(m_form->Timer1->interval(), 1000);
    QVERIFY(!m_form->Timer2->isEnabled());
    QCOMPARE(m_form->Timer2->interval(), 2000);
    QVERIFY(!m_form->CheckBox1->isChecked());
    QVERIFY(m_form->RadioButton1->isChecked());
}

void TestLayout::tabOrder()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    const QStringList expected = {u"UpDown1"_s,      u"CheckBox1"_s,    u"UpDown2"_s,
                                  u"TrackBar1"_s,    u"RadioButton1"_s, u"RadioButton2"_s,
                                  u"RadioButton3"_s, u"RadioButton4"_s, u"Button1"_s};
    QStringList chain;
    QWidget *widget = m_form->UpDown1;
    // The focus chain is a ring that also holds widgets Tab does not stop at, hence the filter.
    // The loop ends once nine names are found; the limit of 40 steps ends it when some are
    // missing, and the comparison then shows which.
    for (int i = 0; i < 40 && chain.size() < expected.size(); ++i) {
        if (widget->focusPolicy() & Qt::TabFocus)
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    }
    QCOMPARE(chain, expected);
    // The two number fields only display: no focus, by Tab or by click, and no typing.
    QCOMPARE(m_form->MaskEdit1->focusPolicy(), Qt::NoFocus);
    QCOMPARE(m_form->MaskEdit2->focusPolicy(), Qt::NoFocus);
    QVERIFY(m_form->MaskEdit1->isReadOnly() && m_form->MaskEdit2->isReadOnly());
}

void TestLayout::selectorsAndSlider()
{
    QCOMPARE(m_form->UpDown1->minimum(), 29);
    QCOMPARE(m_form->UpDown1->maximum(), 401);
    // Same as the "180" of MaskEdit1 in control_data; both come from the shipped settings.
    QCOMPARE(m_form->UpDown1->position(), 180);
    QCOMPARE(m_form->UpDown2->minimum(), 1);
    QCOMPARE(m_form->UpDown2->maximum(), 12);
    QCOMPARE(m_form->UpDown2->position(), 4);
    QCOMPARE(m_form->TrackBar1->minimum(), 0);
    QCOMPARE(m_form->TrackBar1->maximum(), 65535);
    QCOMPARE(m_form->TrackBar1->orientation(), Qt::Horizontal);
    QCOMPARE(m_form->TrackBar1->tickPosition(), QSlider::NoTicks);
    // One step moves the slider by 1 and a page by 2, out of a range of 65535.
    QCOMPARE(m_form->TrackBar1->singleStep(), 1);
    QCOMPARE(m_form->TrackBar1->pageStep(), 2);
}

void TestLayout::pictures()
{
    // Group icons and the indicator at rest from the icon library, at the style's large icon
    // size, centred; the information icon and the pointing hand over it only.
    const int large = m_form->style()->pixelMetric(QStyle::PM_LargeIconSize);
    // The casts make one list of plain labels, whatever picture class each member has.
    for (QLabel *image :
         {static_cast<QLabel *>(m_form->Image1), static_cast<QLabel *>(m_form->Image2),
          static_cast<QLabel *>(m_form->Image3), static_cast<QLabel *>(m_form->Image4)}) {
        QVERIFY2(!image->pixmap().isNull(), qPrintable(image->objectName()));
        // Compared in logical pixels, so it holds on scaled screens: a 32 pixel icon at ratio 2
        // has 64 device pixels a side.
        QCOMPARE(image->pixmap().deviceIndependentSize().toSize(), QSize(large, large));
        QCOMPARE(image->alignment(), Qt::AlignCenter);
    }
    QVERIFY(!m_form->Image7->pixmap().isNull());
    QCOMPARE(m_form->Image7->cursor().hotSpot(), QPoint(13, 5));
    // A bitmap shape means a cursor with its own picture, not one of the system's; only such a
    // cursor has a hot spot of its own.
    QCOMPARE(m_form->Image7->cursor().shape(), Qt::BitmapCursor);
    // A widget without a cursor takes its parent's, so these two checks would catch a hand set on
    // the form instead of on Image7.
    QCOMPARE(m_form->Image4->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(m_form->cursor().shape(), Qt::ArrowCursor);
}

void TestLayout::accessibleArrows()
{
    // A screen reader reads the arrows as a spin box with its value, and can step them.
    QAccessibleInterface *arrows = QAccessible::queryAccessibleInterface(m_form->UpDown1);
    // Null if no accessible interface exists for the widget; the calls below need one.
    QVERIFY(arrows);
    QCOMPARE(arrows->role(), QAccessible::SpinBox);
    QCOMPARE(arrows->text(QAccessible::Name), u"Cliquez ici pour augmenter ou diminuer le tempo"_s);
    QCOMPARE(arrows->valueInterface()->currentValue().toInt(), 180);
    QCOMPARE(arrows->valueInterface()->maximumValue().toInt(), 401);
    // Steps through the accessible interface, not the widget: 180 becomes 181 and has to reach the
    // position, the text field and the value read aloud.
    arrows->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    QCOMPARE(m_form->UpDown1->position(), 181);
    QCOMPARE(m_form->MaskEdit1->text(), u"181"_s);
    QCOMPARE(arrows->text(QAccessible::Value), u"181"_s);
}

void TestLayout::groupBoxesDrawAsTheStyleDoes()
{
    // A group box keeps what it drew behind its beat picture: a repaint of that area alone looks
    // as the style draws it, and a new caption or a new font is drawn anew.
    const QRect behind(30, 2, 45, 41); // over the end of the caption and the frame's inside
    // Takes both boxes through the same steps under the same parent, so only their drawing can
    // differ. The order counts: the full grab comes first, so that the second one repaints the
    // area of a box already drawn.
    const auto drawn = [this, behind](QGroupBox &box, const QString &title) {
        box.setParent(m_form);
        box.setFont(m_form->font());
        box.setGeometry(0, 0, 105, 65);
        box.setTitle(title);
        box.grab(); // the whole box, as when the window is shown
        return box.grab(behind).toImage();
    };
    // Counts pixels whose grey levels are more than 48 apart: 200 against 160 passes, 200 against
    // 140 counts. Both images must have the same size, as `other` is read at the coordinates of
    // `one`.
    const auto differentPixels = [](const QImage &one, const QImage &other) {
        int different = 0; // beyond the slight shading of text drawn on a transparent picture
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x)
                different += qAbs(qGray(one.pixel(x, y)) - qGray(other.pixel(x, y))) > 48;
        return different;
    };
    // The boxes become children of m_form but live on the stack. They are destroyed when the test
    // returns, which takes them off the form before cleanup deletes it; otherwise it would delete
    // them too.
    GroupBox ours;
    QWidget beat(&ours);
    beat.setGeometry(behind);
    ours.keepBehind(&beat);
    QGroupBox theStyles;
    const QImage tempo = drawn(ours, u"Réglage Tempo"_s);
    const QImage expected = drawn(theStyles, u"Réglage Tempo"_s);
    QCOMPARE(tempo.size(), expected.size());
    QCOMPARE(differentPixels(tempo, expected), 0);
    QCOMPARE(differentPixels(ours.grab().toImage(), theStyles.grab().toImage()), 0);

    const QImage renamed = drawn(ours, u"Tempo"_s);
    // An exact comparison: a caption kept from the first drawing would give the same image.
    QVERIFY(renamed != tempo);
    QCOMPARE(differentPixels(renamed, drawn(theStyles, u"Tempo"_s)), 0);
    QFont larger = m_form->font();
    larger.setPixelSize(16);
    // Title and size stay as they were, so a different image can only come from the new font.
    ours.setFont(larger);
    QVERIFY(ours.grab(behind).toImage() != renamed);
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
