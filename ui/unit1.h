#pragma once

#include "files/builtintexts.h"
#include "files/programfolder.h"
#include "files/settingsfile.h"
#include "files/userfiles.h"
#include "metronome/beattimer.h"
#include "metronome/soundservice.h"
#include "metronome/windowtimer.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class Announcer;
class BeatIndicator;
class Image;
class UpDown;

// The texts the program keeps beside the window's own: the Start/Stop captions and the lines of
// the information message. Empty until the language file or a click fills them.
struct ProgramTexts
{
    QString StartCaption;
    QString StopCaption;
    QStringList InfoLines = QStringList(kInformationLineCount);
};

// The metronome's window. It holds the controls and the two timers and wires their events to the
// objects that do the work.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // `files` says where the settings and language files are.
    explicit TForm1(
        SoundService &sounds,
        const UserFiles &files = UserFiles::inProgramFolder(ProgramFiles::programFolder()),
        QWidget *parent = nullptr);
    ~TForm1() override;

    // Controls, named as in the window's design.
    Image *Image7 = nullptr;              // the information icon: a click shows the message
    QLabel *Label6 = nullptr;             // "nformation", beside the icon's "i"
    QPushButton *Button1 = nullptr;       // Start/Stop
    QFrame *TabControl1 = nullptr;        // the panel around the three groups
    QGroupBox *Tempo = nullptr;           // the tempo group
    Image *Image2 = nullptr;              // the tempo group's picture
    UpDown *UpDown1 = nullptr;            // the tempo arrows
    QLineEdit *MaskEdit1 = nullptr;       // the tempo display
    QGroupBox *Beat = nullptr;            // the accent group
    Image *Image1 = nullptr;              // the accent group's picture
    QCheckBox *CheckBox1 = nullptr;       // the accent switch
    UpDown *UpDown2 = nullptr;            // the accent interval arrows (N)
    QLineEdit *MaskEdit2 = nullptr;       // the accent interval display
    QGroupBox *Volume = nullptr;          // the volume group
    Image *Image3 = nullptr;              // the volume group's picture
    QLabel *Label3 = nullptr;             // "-  +" over the slider
    QSlider *TrackBar1 = nullptr;         // the volume slider
    Image *Image4 = nullptr;              // the beat indicator
    QFrame *Panel1 = nullptr;             // the background of the style caption
    QLabel *Label8 = nullptr;             // the style caption
    QLabel *Label4 = nullptr;             // "1" over the first style button
    QLabel *Label5 = nullptr;             // "2"
    QLabel *Label7 = nullptr;             // "3"
    QLabel *Label1 = nullptr;             // "4"
    QRadioButton *RadioButton1 = nullptr; // accent style 1
    QRadioButton *RadioButton2 = nullptr; // accent style 2
    QRadioButton *RadioButton3 = nullptr; // accent style 3
    QRadioButton *RadioButton4 = nullptr; // accent style 4
    BeatTimer *Timer1 = nullptr;          // the beat: planned ahead, wakes the window when heard
    WindowTimer *Timer2 = nullptr;        // repeats an arrow held down

    const ProgramTexts &texts() const { return m_texts; }
    // The accent cycle's counters, as of the last beat heard.
    const BeatEngine &beatEngine() const { return Timer1->plan().cycle(); }

public Q_SLOTS:
    void FormCreate();
    void Timer1Timer();
    void Button1Click();
    void UpDown1Click(int direction);
    void UpDown1MouseUp(Qt::MouseButton button);
    void UpDown1KeyUp();
    void Timer2Timer();
    void UpDown2Click(int direction);
    void TrackBar1Change();
    void Image7Click();

    // The program is ended from outside (a signal, the end of the session): the window closes as
    // its close button closes it, without waiting for anyone. A message box open is dismissed
    // first, and a failed save is reported on standard error instead of in a box.
    void closeUnattended();
    // The session manager asks for the settings to be kept now: saved as at close, a failure
    // reported on standard error.
    void saveUnattended();
    // The desktop's media controls ask the program to quit: the window closes as its close
    // button closes it, once a message box open has been dismissed.
    void closeAsAsked();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormClose();
    // Writes the settings file; the reason when that failed.
    std::optional<QString> saveSettings();
    void TrackBar1KeyDown(int key);
    // The tempo arrows are let go: steps of 1 again.
    void endTempoHold();
    // The desktop's mixer (or another program) gave our stream this level: the slider shows it,
    // and it is the setting from now on.
    void volumeSetElsewhere(quint16 level);
    // Dismisses the message boxes open, then closes the window.
    void closeAfterMessages();
    void createControls();
    // The group pictures and the beat indicator's, drawn for the background they stand on.
    void showPictures();
    // The style caption in the title colour, as dark or as light as the background needs to read.
    void colourStyleCaption();
    // Shows texts (in key order) where kWindowTexts puts them.
    void showWindowTexts(const QStringList &texts);
    // Keeps the Start/Stop captions and the information lines among texts (in key order).
    void keepProgramTexts(const QStringList &texts);
    SettingsFile settingsFile() const;
    void setTabOrder();
    void wireEvents();
    // The accent style buttons, style 1 first.
    std::array<QRadioButton *, 4> styleButtons() const;
    int checkedStyle() const;
    // The accent controls changed: the beats not heard yet follow them.
    void accentControlsChanged();

    SoundService &m_sounds;
    const UserFiles m_files;
    ProgramTexts m_texts;
    std::unique_ptr<BeatIndicator> m_indicator;
    std::unique_ptr<Announcer> m_announcer; // the new caption of Start/Stop
    bool m_unattended = false;              // closing with nobody to answer a message box
};
