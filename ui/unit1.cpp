#include "unit1.h"

#include "announcer.h"
#include "beatindicator.h"
#include "drawntitlebar.h"
#include "groupbox.h"
#include "image.h"
#include "updown.h"

#include "files/builtintexts.h"
#include "files/iniwriteerror.h"
#include "files/languagefile.h"
#include "icons/embeddedpictures.h"
#include "icons/iconlibrary.h"
#include "messagedialog.h"
#include "plaintext.h"
#include "readablecolour.h"
#include "ui/showlibraryicon.h"
#include "windowtitle.h"

#include "metronome/selectors.h"
#include "metronome/startstop.h"
#include "metronome/volumekeys.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The parent owns the new widget, and the geometry is relative to that parent. The object name
// matters beyond debugging: showWindowTexts finds its controls by it.
template<typename Widget>
Widget *place(QWidget *parent, const QString &name, int left, int top, int width, int height)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A caption shown as written, whatever kind of control shows it.
void setCaption(QWidget *control, const QString &text)
{
    // Group boxes and buttons read "&" as a shortcut mark, so their text is escaped; a label
    // without a buddy shows it as it is. A null control matches none of the casts and is skipped.
    if (auto *group = qobject_cast<QGroupBox *>(control))
        group->setTitle(PlainText::asCaption(text));
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setText(PlainText::asCaption(text));
    else if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(text);
}

// Only code changes the text: the field is read-only and takes no focus, so it also stays out of
// the tab order.
QLineEdit *display(QWidget *parent, const QString &name, int left, int top, int width,
                   const QString &text)
{
    auto *edit = place<QLineEdit>(parent, name, left, top, width, 21);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setText(text);
    return edit;
}

// Screen readers announce the form as a window, not as a bare area.
QAccessibleInterface *accessibleForm(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("TForm1") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    // Null tells Qt to go on to its other factories for objects that are not this form.
    return nullptr;
}

} // namespace

TForm1::TForm1(SoundService &sounds, const UserFiles &files, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_sounds(sounds)
    , m_files(files)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(accessibleForm);
        return true;
    }();
    Q_UNUSED(accessibleInstalled)
    setObjectName(u"Form1"_s);
    setFixedSize(249, 185);
    QFont font(u"Liberation Sans"_s);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10); // as narrow as the classic 8-point dialog font: every text fits
    setFont(font);

    createControls();
    showWindowTexts(frenchTexts());
    setTabOrder();

    Timer1 = new BeatTimer(m_sounds, this);
    Timer1->setObjectName(u"Timer1"_s);
    Timer2 = new WindowTimer(this);
    Timer2->setObjectName(u"Timer2"_s);
    Timer2->setInterval(Selectors::kHoldMs);
    m_indicator = std::make_unique<BeatIndicator>(Image4, BeatEngine::kIndicatorAtRest);
    m_announcer = std::make_unique<Announcer>(Button1);

    wireEvents();
    m_sounds.onVolumeSetElsewhere([this](quint16 level) { volumeSetElsewhere(level); });
    FormCreate();
    if (DrawnTitleBar::needed())
        DrawnTitleBar::frame(this);

    // Shown centred on the screen whatever the design position.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TForm1::~TForm1()
{
    m_sounds.onVolumeSetElsewhere({});
}

void TForm1::createControls()
{
    setWindowIcon(programIcon());

    Image7 = place<Image>(this, u"Image7"_s, 28, 158, 16, 16);
    Image7->setPixmap(informationIcon(devicePixelRatioF()));
    Label6 = place<QLabel>(this, u"Label6"_s, 44, 158, 49, 13);
    Label6->setText(u"nformation"_s);
    Button1 = place<QPushButton>(this, u"Button1"_s, 152, 152, 75, 25);

    TabControl1 = place<QFrame>(this, u"TabControl1"_s, 8, 8, 233, 139);
    TabControl1->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);

    Tempo = place<QGroupBox>(TabControl1, u"Tempo"_s, 8, 8, 105, 65);
    Image2 = place<Image>(Tempo, u"Image2"_s, 4, 12, 49, 49);
    UpDown1 = place<UpDown>(Tempo, u"UpDown1"_s, 83, 25, 12, 21);
    UpDown1->setRange(Selectors::kTempoMinimum, Selectors::kTempoMaximum);
    UpDown1->setPosition(kDesignSettings.tempo);
    MaskEdit1 =
        display(Tempo, u"MaskEdit1"_s, 58, 25, 25, Selectors::tempoDisplay(kDesignSettings.tempo));
    UpDown1->setBuddy(MaskEdit1);

    Beat = place<QGroupBox>(TabControl1, u"Beat"_s, 120, 8, 105, 65);
    Image1 = place<Image>(Beat, u"Image1"_s, 0, 13, 49, 49);
    CheckBox1 = place<QCheckBox>(Beat, u"CheckBox1"_s, 48, 16, 55, 17);
    UpDown2 = place<UpDown>(Beat, u"UpDown2"_s, 67, 35, 12, 21);
    UpDown2->setRange(Selectors::kAccentMinimum, Selectors::kAccentMaximum);
    UpDown2->setWrap(true);
    UpDown2->setPosition(kDesignSettings.accentInterval);
    MaskEdit2 = display(Beat, u"MaskEdit2"_s, 48, 35, 19,
                        Selectors::accentIntervalDisplay(kDesignSettings.accentInterval));
    UpDown2->setBuddy(MaskEdit2);

    auto *volume = place<GroupBox>(TabControl1, u"Volume"_s, 8, 74, 217, 57);
    Volume = volume;
    Image3 = place<Image>(Volume, u"Image3"_s, 8, 18, 33, 33);
    Label3 = place<QLabel>(Volume, u"Label3"_s, 48, 16, 39, 13);
    Label3->setText(u"-          +"_s);
    TrackBar1 = place<QSlider>(Volume, u"TrackBar1"_s, 41, 28, 56, 17);
    TrackBar1->setOrientation(Qt::Horizontal);
    TrackBar1->setRange(0, SoundService::kFullVolume);
    TrackBar1->setValue(kDesignSettings.volume);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);
    TrackBar1->setTickPosition(QSlider::NoTicks);
    Image4 = place<Image>(Volume, u"Image4"_s, 95, 12, 45, 41);
    Image4->setAccessibleName(u"Indicateur de battement"_s);
    volume->keepBehind(Image4); // repainted on every beat
    Panel1 = place<QFrame>(Volume, u"Panel1"_s, 144, 0, 57, 17);
    Panel1->setFrameStyle(QFrame::NoFrame);
    Panel1->setAutoFillBackground(true); // hides the group box's frame line behind the caption
    Label8 = place<QLabel>(Panel1, u"Label8"_s, 2, 0, 52, 13);
    Label8->setTextFormat(Qt::PlainText); // its caption comes from the language file
    // Stems on whole pixels: blurred at this size, a coloured text shows lighter than its colour.
    QFont crisp = Label8->font();
    crisp.setHintingPreference(QFont::PreferFullHinting);
    Label8->setFont(crisp);
    colourStyleCaption();

    const QString numberLabels[] = {u"Label4"_s, u"Label5"_s, u"Label7"_s, u"Label1"_s};
    const QString radioNames[] = {u"RadioButton1"_s, u"RadioButton2"_s, u"RadioButton3"_s,
                                  u"RadioButton4"_s};
    QLabel **labels[] = {&Label4, &Label5, &Label7, &Label1};
    QRadioButton **radios[] = {&RadioButton1, &RadioButton2, &RadioButton3, &RadioButton4};
    for (int i = 0; i < 4; ++i) {
        *labels[i] = place<QLabel>(Volume, numberLabels[i], 148 + 16 * i, 16, 6, 13);
        (*labels[i])->setText(QString::number(i + 1));
        *radios[i] = place<QRadioButton>(Volume, radioNames[i], 144 + 16 * i, 32, 17, 17);
        // A style button whose hint is left blank is read by its number, not by its group's
        // caption.
        (*labels[i])->setBuddy(*radios[i]);
    }
    styleButtons()[static_cast<std::size_t>(kDesignSettings.style - 1)]->setChecked(true);
    CheckBox1->setChecked(kDesignSettings.accentOn);
}

void TForm1::colourStyleCaption()
{
    // The palette's title colour is often a highlight meant to carry white text, not to be read
    // on the window's own background.
    const QColor readable = ReadableColour::against(
        palette().color(QPalette::Active, QPalette::Highlight),
        palette().color(QPalette::Active, QPalette::Window), ReadableColour::kTextContrast);
    QPalette caption = Label8->palette();
    caption.setColor(QPalette::WindowText, readable);
    Label8->setPalette(caption);
}

void TForm1::changeEvent(QEvent *event)
{
    // A desktop that turns dark while the window is open.
    if (event->type() == QEvent::PaletteChange && m_indicator) {
        colourStyleCaption();
        showPictures();
    }
    QWidget::changeEvent(event);
}

void TForm1::setTabOrder()
{
    const QList<QWidget *> order = {UpDown1,      CheckBox1,    UpDown2,
                                    TrackBar1,    RadioButton1, RadioButton2,
                                    RadioButton3, RadioButton4, Button1};
    // Each call places one widget right after the previous one, so the pairs must be linked from
    // first to last.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::wireEvents()
{
    connect(Timer1, &BeatTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer1, &BeatTimer::cameToRest, this,
            [this] { m_indicator->show(BeatEngine::kIndicatorAtRest); });
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(UpDown1, &UpDown::stepped, this,
            [this](UpDown::Direction direction) { UpDown1Click(static_cast<int>(direction)); });
    connect(UpDown1, &UpDown::mouseReleased, this, &TForm1::UpDown1MouseUp);
    connect(UpDown1, &UpDown::stepKeyReleased, this, &TForm1::UpDown1KeyUp);
    connect(Timer2, &WindowTimer::timeout, this, &TForm1::Timer2Timer);
    connect(UpDown2, &UpDown::stepped, this,
            [this](UpDown::Direction direction) { UpDown2Click(static_cast<int>(direction)); });
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm1::TrackBar1Change);
    connect(TrackBar1, &QSlider::sliderReleased, this, &TForm1::TrackBar1Change);
    TrackBar1->installEventFilter(this);
    connect(Image7, &Image::clicked, this, &TForm1::Image7Click);
    // The usual help key opens the same message, for those who reach the window by keyboard.
    const QKeySequence informationKey(Qt::Key_F1);
    connect(new QShortcut(informationKey, this), &QShortcut::activated, this, &TForm1::Image7Click);
    Image7->setAccessibleDescription(informationKey.toString(QKeySequence::NativeText));
    // The beats are planned ahead: the accent controls are read when they change, not at a beat.
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::accentControlsChanged);
    for (QRadioButton *style : styleButtons())
        connect(style, &QRadioButton::toggled, this, &TForm1::accentControlsChanged);
}

void TForm1::FormCreate()
{
    // 1. Texts: the language file replaces the design texts when it is there.
    if (m_files.languageFilePresent()) {
        const QStringList texts = readLanguageFile(m_files.languageFile());
        showWindowTexts(texts);
        keepProgramTexts(texts);
        setCaption(Button1, m_texts.StartCaption);
    }

    // 2. Icons.
    showPictures();

    // 3. Settings. The selectors bring the stored numbers into their ranges themselves.
    const StoredSettings stored = settingsFile().load();
    UpDown1->setPosition(stored.tempo);
    if (stored.accentOn)
        CheckBox1->setChecked(true);
    UpDown2->setPosition(stored.accentInterval);
    TrackBar1->setValue(stored.volume);
    const auto styles = styleButtons();
    if (stored.style >= 1 && stored.style <= static_cast<int>(styles.size()))
        styles[static_cast<std::size_t>(stored.style - 1)]->setChecked(true);

    accentControlsChanged();

    // 4. Volume: applied once whether or not the settings moved the slider.
    TrackBar1Change();

    // 5. Displays.
    MaskEdit1->setText(Selectors::tempoDisplay(UpDown1->position()));
    MaskEdit2->setText(Selectors::accentIntervalDisplay(UpDown2->position()));

    // 6. The pointing hand over the information icon.
    if (const std::optional<QCursor> hand = loadCursorResource(u"CURSOR"_s))
        Image7->setCursor(*hand);
}

void TForm1::showPictures()
{
    // From one opening of the icon library, which the beat indicator keeps for its pictures.
    if (const IconLibrary *const library = m_indicator->library()) {
        showLibraryIcon(Image1, *library, IconNumber::kAccent, 48);
        showLibraryIcon(Image2, *library, IconNumber::kTempo, 48);
        showLibraryIcon(Image3, *library, IconNumber::kVolume, 32);
        showLibraryIcon(Image4, *library, m_indicator->icon(), BeatIndicator::kSize);
    }
}

// Entry i of the texts belongs to entry i of kWindowTexts, so the two must keep the same order.
void TForm1::showWindowTexts(const QStringList &texts)
{
    for (std::size_t i = 0; i < kWindowTexts.size(); ++i) {
        const WindowText &place = kWindowTexts[i];
        // A list that is too short gives an empty string here instead of reading past its end.
        const QString text = texts.value(static_cast<qsizetype>(i));
        // The names in kWindowTexts must match those given in createControls: the hint cases below
        // use the pointer directly.
        auto *control = findChild<QWidget *>(place.control.toString());
        switch (place.place) {
        case TextPlace::Caption:
        case TextPlace::StartCaption:
            setCaption(control, text);
            break;
        case TextPlace::NamingHint:
            control->setAccessibleName(text);
            // A naming hint does both jobs: it names the control for screen readers and is also
            // its tooltip.
            [[fallthrough]];
        case TextPlace::Hint:
            PlainText::setToolTip(control, text);
            break;
        case TextPlace::WindowTitle:
            setExactWindowTitle(this, text);
            break;
        case TextPlace::StopCaption:
        case TextPlace::InformationLine:
            break; // the program's own texts, kept apart
        }
        // Some texts also describe a picture, which then gets the same words, without outer
        // blanks, as its accessible name.
        if (!place.picture.isEmpty())
            findChild<QWidget *>(place.picture.toString())->setAccessibleName(text.trimmed());
    }
}

// Uses the same index pairing as showWindowTexts, but picks out the texts that code needs later:
// Button1Click compares and swaps the two captions, and Image7Click shows the lines.
void TForm1::keepProgramTexts(const QStringList &texts)
{
    for (std::size_t i = 0; i < kWindowTexts.size(); ++i) {
        const QString text = texts.value(static_cast<qsizetype>(i));
        if (kWindowTexts[i].place == TextPlace::StartCaption)
            m_texts.StartCaption = text;
        else if (kWindowTexts[i].place == TextPlace::StopCaption)
            m_texts.StopCaption = text;
    }
    m_texts.InfoLines = informationLines(texts);
}

// Made anew for each load and save, from the path held in m_files, so both use the same file.
SettingsFile TForm1::settingsFile() const
{
    return SettingsFile(m_files.settingsFile());
}

std::optional<QString> TForm1::saveSettings()
{
    // Only a write error becomes a returned message; another exception would pass through to the
    // caller.
    try {
        // The arrows' positions are always within their ranges, so 16 bits hold them.
        settingsFile().save({static_cast<qint16>(UpDown1->position()), CheckBox1->isChecked(),
                             static_cast<qint16>(UpDown2->position()), TrackBar1->value(),
                             checkedStyle()});
    } catch (const IniWriteError &error) {
        return error.message() + u'.';
    }
    return std::nullopt;
}

void TForm1::FormClose()
{
    const std::optional<QString> failure = saveSettings();
    if (!failure)
        return;
    if (m_unattended) {
        qWarning("metronome: %s", qPrintable(*failure));
        return;
    }
    // The window closes all the same: refusing to close while the folder stays unwritable would
    // trap the user.
    m_sounds.beep(SoundService::Beep::Error);
    // Blocks inside the close event until the box is dismissed, so the window stays open behind it
    // meanwhile.
    MessageDialog::showModal(MessageDialog::Kind::Error, QCoreApplication::applicationName(),
                             *failure, this);
}

void TForm1::closeUnattended()
{
    if (!isVisible())
        return;
    m_unattended = true;
    closeAfterMessages();
}

void TForm1::closeAsAsked()
{
    if (isVisible())
        closeAfterMessages();
}

void TForm1::closeAfterMessages()
{
    // A message box runs an event loop of its own: it is dismissed, and the window closes once
    // that loop has handed back to ours.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            dialog->reject();
    }
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            close();
    });
}

// Leaves m_unattended alone: the window stays open, and a later close by the user still reports a
// failure in a box.
void TForm1::saveUnattended()
{
    if (const std::optional<QString> failure = saveSettings())
        qWarning("metronome: %s", qPrintable(*failure));
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

std::array<QRadioButton *, 4> TForm1::styleButtons() const
{
    return {RadioButton1, RadioButton2, RadioButton3, RadioButton4};
}

int TForm1::checkedStyle() const
{
    const auto buttons = styleButtons();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->isChecked())
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// Passes the whole accent state at once, in the order style, interval, switch. The design values
// give 1, 4, false.
void TForm1::accentControlsChanged()
{
    Timer1->setAccent({checkedStyle(), UpDown2->position(), CheckBox1->isChecked()});
}

void TForm1::Timer1Timer()
{
    // The beat's sound was planned when the controls last changed; it is being heard now.
    m_indicator->show(Timer1->shownBeat().beat.indicatorIcon);
}

void TForm1::Button1Click()
{
    if (!m_files.languageFilePresent()) {
        m_texts.StartCaption = kStartCaption.toString();
        m_texts.StopCaption = kStopCaption.toString();
    }
    const StartStopStep step = startStopStep(PlainText::fromCaption(Button1->text()),
                                             m_texts.StartCaption, m_texts.StopCaption);
    Button1->setText(PlainText::asCaption(step.caption));
    // The button keeps the focus, so a screen reader would not read its new caption by itself.
    m_announcer->announce(step.caption);
    if (step.putBeatAtRest) {
        Timer1->resetCycle();
        // A running beat comes to rest where its Stop is heard (Timer1's cameToRest).
        if (!Timer1->isEnabled())
            m_indicator->show(BeatEngine::kIndicatorAtRest);
    }
    Timer1->setEnabled(!Timer1->isEnabled());
    Timer1->setInterval(beatPeriodMs(UpDown1->position()));
}

// The arrows have already moved when this runs. tempoAfterStep may correct the new position, so
// the result is written back before the display and the beat period use it.
void TForm1::UpDown1Click(int)
{
    const int tempo = Selectors::tempoAfterStep(UpDown1->position());
    UpDown1->setPosition(tempo);
    MaskEdit1->setText(Selectors::tempoDisplay(tempo));
    Timer1->setInterval(beatPeriodMs(tempo));
    // Starts the hold delay. If the button is released first, UpDown1MouseUp stops it and the step
    // size never changes.
    Timer2->setEnabled(true);
}

void TForm1::UpDown1MouseUp(Qt::MouseButton)
{
    endTempoHold();
}

void TForm1::UpDown1KeyUp()
{
    // A key held ends as a held mouse button does; without this, every key step after the first
    // two seconds would go by 10 until the next mouse release.
    endTempoHold();
}

void TForm1::endTempoHold()
{
    Timer2->setEnabled(false);
    UpDown1->setIncrement(Selectors::kNormalTempoStep);
}

// The arrow has been held for kHoldMs: from here its steps use the held size until the mouse
// button is released.
void TForm1::Timer2Timer()
{
    UpDown1->setIncrement(Selectors::kHeldTempoStep);
}

// Same pattern as UpDown1Click, but ends by passing the accent on, since the arrows are not among
// the controls whose toggled signal does that.
void TForm1::UpDown2Click(int)
{
    const int interval = Selectors::accentIntervalAfterStep(UpDown2->position());
    UpDown2->setPosition(interval);
    MaskEdit2->setText(Selectors::accentIntervalDisplay(interval));
    accentControlsChanged();
}

void TForm1::TrackBar1Change()
{
    // The level always goes to our own stream: no device stands between it and the slider.
    m_sounds.setVolume(static_cast<quint16>(TrackBar1->value()));
}

void TForm1::volumeSetElsewhere(quint16 level)
{
    // The sound layer already has this level: TrackBar1Change hands it over as no change.
    TrackBar1->setValue(level);
}

// Runs before the slider handles the same key, so the value set here is the starting point for the
// slider's own step. If it differs from the current one, valueChanged applies it as a volume at
// once.
void TForm1::TrackBar1KeyDown(int key)
{
    const VolumeKeys::Key which = key == Qt::Key_Left    ? VolumeKeys::Key::Left
                                  : key == Qt::Key_Right ? VolumeKeys::Key::Right
                                                         : VolumeKeys::Key::Other;
    TrackBar1->setValue(VolumeKeys::positionBeforeOwnStep(which, TrackBar1->value()));
}

void TForm1::Image7Click()
{
    if (!m_files.languageFilePresent())
        m_texts.InfoLines = builtInInformationLines();
    // Must come before the box, because showModal does not return until the user has dismissed it.
    m_sounds.beep(SoundService::Beep::Information);
    MessageDialog::showModal(MessageDialog::Kind::Information,
                             MessageDialog::titleFor(MessageDialog::Kind::Information),
                             informationMessage(m_texts.InfoLines), this);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The slider handles the key after us, and the volume is applied once more when the key
    // is released.
    if (watched == TrackBar1 && event->type() == QEvent::KeyPress)
        TrackBar1KeyDown(static_cast<QKeyEvent *>(event)->key());
    else if (watched == TrackBar1 && event->type() == QEvent::KeyRelease)
        TrackBar1Change();
    // The base class returns false, so the key goes on to the slider; returning true would swallow
    // it.
    return QWidget::eventFilter(watched, event);
}
