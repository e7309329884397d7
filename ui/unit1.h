#pragma once

#include "files/programfolder.h"
#include "files/settingsfile.h"
#include "metronome/anchoredtimer.h"
#include "metronome/beattimer.h"
#include "metronome/soundservice.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class BeatIndicator;
class Image;
class UpDown;

// The texts the program keeps beside the window's own: the Start/Stop captions and the lines of
// the information message. Empty until the language file or a click fills them.
struct ProgramTexts
{
    QString StartCaption;
    QString StopCaption;
    QStringList InfoLines = QStringList(6);
};

// The metronome's window. It holds the controls and the two timers and wires their events to the
// objects that do the work.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // The settings and language files are read from `folder`: the program's own folder.
    explicit TForm1(SoundService &sounds, const QString &folder = ProgramFiles::programFolder(),
                    QWidget *parent = nullptr);
    ~TForm1() override;

    // Controls, named as in the window's design.
    Image *Image7 = nullptr;
    QLabel *Label6 = nullptr;
    QPushButton *Button1 = nullptr;
    QFrame *TabControl1 = nullptr;
    QGroupBox *Tempo = nullptr;
    Image *Image2 = nullptr;
    UpDown *UpDown1 = nullptr;
    QLineEdit *MaskEdit1 = nullptr;
    QGroupBox *Beat = nullptr;
    Image *Image1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    UpDown *UpDown2 = nullptr;
    QLineEdit *MaskEdit2 = nullptr;
    QGroupBox *Volume = nullptr;
    Image *Image3 = nullptr;
    QLabel *Label3 = nullptr;
    QSlider *TrackBar1 = nullptr;
    Image *Image4 = nullptr;
    QFrame *Panel1 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label1 = nullptr;
    QRadioButton *RadioButton1 = nullptr;
    QRadioButton *RadioButton2 = nullptr;
    QRadioButton *RadioButton3 = nullptr;
    QRadioButton *RadioButton4 = nullptr;
    BeatTimer *Timer1 = nullptr;
    AnchoredTimer *Timer2 = nullptr;

    const ProgramTexts &texts() const { return m_texts; }
    // The accent cycle's counters, as of the last beat heard.
    const BeatEngine &beatEngine() const { return Timer1->plan().cycle(); }

public Q_SLOTS:
    void FormCreate();
    void Timer1Timer();
    void Button1Click();
    void UpDown1Click(int direction);
    void UpDown1MouseUp(Qt::MouseButton button);
    void Timer2Timer();
    void UpDown2Click(int direction);
    void TrackBar1Change();
    void Image7Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormClose();
    void TrackBar1KeyDown(int key);
    void createControls();
    // Shows texts (in key order) where kWindowTexts puts them.
    void showWindowTexts(const QStringList &texts);
    // Keeps the Start/Stop captions and the information lines among texts (in key order).
    void keepProgramTexts(const QStringList &texts);
    SettingsFile settingsFile() const;
    void setTabOrder();
    void wireEvents();
    int checkedStyle() const;
    // The accent controls changed: the beats not heard yet follow them.
    void accentControlsChanged();

    SoundService &m_sounds;
    const QString m_folder;
    SteadyClock m_steadyClock;
    ProgramTexts m_texts;
    std::unique_ptr<BeatIndicator> m_indicator;
};
