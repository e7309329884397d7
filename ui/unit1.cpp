#include "unit1.h"

#include "beatindicator.h"
#include "image.h"
#include "updown.h"

#include "files/builtintexts.h"
#include "files/languagefile.h"
#include "icons/embeddedpictures.h"
#include "icons/iconlibrary.h"
#include "icons/showlibraryicon.h"
#include "metronome/startstop.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>

using namespace Qt::StringLiterals;

namespace {

// The window's own French text for a language-file key.
QString designText(int key)
{
    return kFrenchTexts.at(static_cast<std::size_t>(key - 1)).toString();
}

template<typename Widget>
Widget *place(QWidget *parent, const QString &name, int left, int top, int width, int height)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A picture that stands for a control: screen readers read its hint.
void describe(QWidget *widget, const QString &hint)
{
    widget->setToolTip(hint);
    widget->setAccessibleName(hint);
}

QLineEdit *display(QWidget *parent, const QString &name, int left, int top, int width,
                   const QString &text)
{
    auto *edit = place<QLineEdit>(parent, name, left, top, width, 21);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setText(text);
    return edit;
}

} // namespace

TForm1::TForm1(SoundService &sounds, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_sounds(sounds)
{
    setObjectName(u"Form1"_s);
    setWindowTitle(designText(26));
    setFixedSize(249, 185);
    QFont font(u"Liberation Sans"_s);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10); // as narrow as the classic 8-point dialog font: every text fits
    setFont(font);

    createControls();
    setTabOrder();

    Timer1 = new WindowTimer(m_sounds.clock(), this);
    Timer1->setObjectName(u"Timer1"_s);
    Timer1->setLead(kBeatLeadFrames);
    Timer2 = new WindowTimer(m_steadyClock, this);
    Timer2->setObjectName(u"Timer2"_s);
    Timer2->setInterval(2000);
    m_indicator = new BeatIndicator(Image4, m_sounds.clock(), this);

    wireEvents();
    FormCreate();

    // Shown centred on the screen whatever the design position.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TForm1::~TForm1() = default;

void TForm1::createControls()
{
    setWindowIcon(programIcon());

    Image7 = place<Image>(this, u"Image7"_s, 28, 158, 16, 16);
    Image7->setPixmap(informationIcon(devicePixelRatioF()));
    describe(Image7, designText(18));
    Label6 = place<QLabel>(this, u"Label6"_s, 44, 158, 49, 13);
    Label6->setText(u"nformation"_s);
    Button1 = place<QPushButton>(this, u"Button1"_s, 152, 152, 75, 25);
    Button1->setText(designText(6));
    Button1->setToolTip(designText(19));

    TabControl1 = place<QFrame>(this, u"TabControl1"_s, 8, 8, 233, 139);
    TabControl1->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);

    Tempo = place<QGroupBox>(TabControl1, u"Tempo"_s, 8, 8, 105, 65);
    Tempo->setTitle(designText(1));
    Image2 = place<Image>(Tempo, u"Image2"_s, 4, 12, 49, 49);
    Image2->setAccessibleName(designText(1));
    UpDown1 = place<UpDown>(Tempo, u"UpDown1"_s, 83, 25, 12, 21);
    UpDown1->setRange(29, 401);
    UpDown1->setPosition(180);
    describe(UpDown1, designText(9));
    MaskEdit1 = display(Tempo, u"MaskEdit1"_s, 58, 25, 25, u"180"_s);
    describe(MaskEdit1, designText(8));
    UpDown1->setBuddy(MaskEdit1);

    Beat = place<QGroupBox>(TabControl1, u"Beat"_s, 120, 8, 105, 65);
    Beat->setTitle(designText(2));
    Image1 = place<Image>(Beat, u"Image1"_s, 0, 13, 49, 49);
    Image1->setAccessibleName(designText(2));
    CheckBox1 = place<QCheckBox>(Beat, u"CheckBox1"_s, 48, 16, 55, 17);
    CheckBox1->setText(designText(3));
    CheckBox1->setToolTip(designText(10));
    UpDown2 = place<UpDown>(Beat, u"UpDown2"_s, 67, 35, 12, 21);
    UpDown2->setRange(1, 12);
    UpDown2->setPosition(4);
    describe(UpDown2, designText(12));
    MaskEdit2 = display(Beat, u"MaskEdit2"_s, 48, 35, 19, u"04"_s);
    describe(MaskEdit2, designText(11));
    UpDown2->setBuddy(MaskEdit2);

    Volume = place<QGroupBox>(TabControl1, u"Volume"_s, 8, 74, 217, 57);
    Volume->setTitle(designText(4));
    Image3 = place<Image>(Volume, u"Image3"_s, 8, 18, 33, 33);
    Image3->setAccessibleName(designText(4).trimmed());
    Label3 = place<QLabel>(Volume, u"Label3"_s, 48, 16, 39, 13);
    Label3->setText(u"-          +"_s);
    TrackBar1 = place<QSlider>(Volume, u"TrackBar1"_s, 41, 28, 56, 17);
    TrackBar1->setOrientation(Qt::Horizontal);
    TrackBar1->setRange(0, 65535);
    TrackBar1->setValue(55000);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->setTickPosition(QSlider::NoTicks);
    describe(TrackBar1, designText(13));
    Image4 = place<Image>(Volume, u"Image4"_s, 95, 12, 45, 41);
    Image4->setAccessibleName(u"Indicateur de battement"_s);
    Panel1 = place<QFrame>(Volume, u"Panel1"_s, 144, 0, 57, 17);
    Panel1->setFrameStyle(QFrame::NoFrame);
    Panel1->setAutoFillBackground(true); // hides the group box's frame line behind the caption
    Label8 = place<QLabel>(Panel1, u"Label8"_s, 2, 0, 52, 13);
    Label8->setText(designText(5));
    QPalette titleColour = Label8->palette();
    titleColour.setColor(QPalette::WindowText,
                         palette().color(QPalette::Active, QPalette::Highlight));
    Label8->setPalette(titleColour);

    const QString numberLabels[] = {u"Label4"_s, u"Label5"_s, u"Label7"_s, u"Label1"_s};
    const QString radioNames[] = {u"RadioButton1"_s, u"RadioButton2"_s, u"RadioButton3"_s,
                                  u"RadioButton4"_s};
    QLabel **labels[] = {&Label4, &Label5, &Label7, &Label1};
    QRadioButton **radios[] = {&RadioButton1, &RadioButton2, &RadioButton3, &RadioButton4};
    for (int i = 0; i < 4; ++i) {
        *labels[i] = place<QLabel>(Volume, numberLabels[i], 148 + 16 * i, 16, 6, 13);
        (*labels[i])->setText(QString::number(i + 1));
        *radios[i] = place<QRadioButton>(Volume, radioNames[i], 144 + 16 * i, 32, 17, 17);
        describe(*radios[i], designText(14 + i));
    }
    RadioButton1->setChecked(true);
}

void TForm1::setTabOrder()
{
    const QList<QWidget *> order = {UpDown1,      CheckBox1,    UpDown2,
                                    TrackBar1,    RadioButton1, RadioButton2,
                                    RadioButton3, RadioButton4, Button1};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::wireEvents()
{
    connect(Timer1, &WindowTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(UpDown1, &UpDown::stepped, this,
            [this](UpDown::Direction direction) { UpDown1Click(static_cast<int>(direction)); });
    connect(UpDown1, &UpDown::mouseReleased, this, &TForm1::UpDown1MouseUp);
    connect(Timer2, &WindowTimer::timeout, this, &TForm1::Timer2Timer);
    connect(UpDown2, &UpDown::stepped, this,
            [this](UpDown::Direction direction) { UpDown2Click(static_cast<int>(direction)); });
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm1::TrackBar1Change);
    connect(TrackBar1, &QSlider::sliderReleased, this, &TForm1::TrackBar1Change);
    TrackBar1->installEventFilter(this);
    connect(Image7, &Image::clicked, this, &TForm1::Image7Click);
}

void TForm1::FormCreate()
{
    // 1. Texts from the language file: arrives with the language file.

    // 2. Icons, from one opening of the icon library.
    if (const auto library = IconLibrary::load(kIconLibraryName)) {
        showLibraryIcon(Image1, *library, 3, 48);
        showLibraryIcon(Image2, *library, 1, 48);
        showLibraryIcon(Image3, *library, 5, 32);
        showLibraryIcon(Image4, *library, BeatEngine::kIndicatorAtRest, 48);
    }

    // 3. Settings: arrive with the settings file.
    // 4. Volume: arrives with the volume control.
    // 5. Displays: arrive with the selectors.

    // 6. The pointing hand over the information icon.
    if (const std::optional<QCursor> hand = loadCursorResource(u"CURSOR"_s))
        Image7->setCursor(*hand);
}

void TForm1::FormClose() {}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

int TForm1::checkedStyle() const
{
    const QRadioButton *buttons[] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4};
    for (int i = 0; i < 4; ++i) {
        if (buttons[i]->isChecked())
            return i + 1;
    }
    return 0;
}

void TForm1::Timer1Timer()
{
    const BeatEngine::Beat beat =
        m_beat.nextBeat(checkedStyle(), UpDown2->position(), CheckBox1->isChecked());
    const ClockReading due = Timer1->dueTime();
    m_sounds.play(beat.soundName, due);
    m_indicator->showAt(beat.indicatorIcon, due);
}

void TForm1::Button1Click()
{
    if (!languageFilePresent()) {
        m_texts.StartCaption = kStartCaption.toString();
        m_texts.StopCaption = kStopCaption.toString();
    }
    const StartStopStep step =
        startStopStep(Button1->text(), m_texts.StartCaption, m_texts.StopCaption);
    Button1->setText(step.caption);
    if (step.putBeatAtRest) {
        m_beat.resetCycle();
        m_indicator->showNow(BeatEngine::kIndicatorAtRest);
    }
    Timer1->setEnabled(!Timer1->isEnabled());
    Timer1->setInterval(beatPeriodMs(UpDown1->position()));
}

void TForm1::UpDown1Click(int) {}

void TForm1::UpDown1MouseUp(Qt::MouseButton) {}

void TForm1::Timer2Timer() {}

void TForm1::UpDown2Click(int) {}

void TForm1::TrackBar1Change()
{
    if (m_sounds.canSetVolume())
        m_sounds.setVolume(static_cast<quint16>(TrackBar1->value()));
}

void TForm1::TrackBar1KeyDown(int) {}

void TForm1::Image7Click() {}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TrackBar1 && event->type() == QEvent::KeyPress)
        TrackBar1KeyDown(static_cast<QKeyEvent *>(event)->key());
    return QWidget::eventFilter(watched, event);
}
