#pragma once

// The real program beside the test sound server of tests/support/soundserver.sh: a run of it
// with chosen settings, driven through its window, and a recording of what the server plays.

#include "../support/desktopdriver.h"
#include "../support/liverecording.h"
#include "../support/testsoundserver.h"
#include "../support/windowpixels.h"
#include "../support/xtestpointer.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include <vector>

// Waits, running the event loop, until `condition` holds or `timeoutMs` of real time have
// passed; returns whether it holds. (QTRY_* counts its polls rather than the time they take, and
// tries again for twice as long before failing: far too long when each poll reads a recording.)
template<typename Condition> bool waitUntil(Condition condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Points and regions of the window's client area (each control's offset plus its parents').
namespace WindowPoints {
inline constexpr QPoint kStartStop{152 + 37, 152 + 12};
inline constexpr QPoint kTempoUp{8 + 8 + 83 + 6, 8 + 8 + 25 + 5};
inline constexpr QPoint kTempoDown{8 + 8 + 83 + 6, 8 + 8 + 25 + 16};
inline constexpr QPoint kVolumeSlider{8 + 8 + 41 + 28, 8 + 74 + 28 + 8};
inline constexpr QRect kBeatIndicator{8 + 8 + 95, 8 + 74 + 12, 45, 41};
inline constexpr QPoint kInformation{28 + 8, 158 + 8};
// The radio button of accent style 1 to 4.
inline constexpr QPoint style(int number)
{
    return {8 + 8 + 144 + 16 * (number - 1) + 8, 8 + 74 + 32 + 8};
}
} // namespace WindowPoints

// How far a recorded click may be from its place. The program puts every click on its exact
// frame of the stream; the few frames spare only keep an off-by-a-rounding from reading as a
// lost beat in the report.
inline constexpr qint64 kBeatToleranceFrames = 4;

// The settings file a run starts from.
struct RunSettings
{
    int tempo = 180;
    bool accentOn = false;
    int accentInterval = 4;
    int volume = 65535;
    int style = 1;
    // The language file beside the program (none when empty), and the title it gives the window.
    QString languageFile = {};
    QString title = QStringLiteral("Métronome Kalvetro");
};

// One run of the program from a private copy of its folder.
class MetronomeRun
{
public:
    explicit MetronomeRun(const RunSettings &settings);
    // The program's beat stream as `pactl list sink-inputs` shows it, found by its name (the
    // window's title); empty while there is none.
    QString stream() const;
    // What of who the program is the desktop's volume mixers would miss in its stream and in its
    // client on the sound server: its desktop entry's id and icon, and the window's title as the
    // application's and the stream's names. Empty when all is there.
    QString identityMismatches() const;
    ~MetronomeRun();
    Q_DISABLE_COPY(MetronomeRun)

    // Starts the program and waits for its window.
    bool start();
    QString window() const { return m_window; }
    QString file(const QString &name) const { return m_folder.file(name); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // A click (press and release) at a point of the client area, again and again if need be.
    void click(QPoint point) const;
    // A click sent straight to the X server: it reaches the program within a millisecond.
    void clickAtOnce(QPoint point);
    // Such a click at `first`, then exactly `gapMs` later one at `second`.
    void clickThen(QPoint first, int gapMs, QPoint second);
    qint64 pid() const { return m_process.processId(); }
    void key(const QString &key) const;
    // The pixels of a region of the window's client area, as the screen shows them (see
    // WindowPixels::read).
    QByteArray picture(QRect region) const;
    // Everything the program wrote to stderr so far (needs the event loop or waits to grow).
    QString errorOutput();

    // Closes the window as its close button does; true when the program then ends normally.
    bool close();
    // A value of the [METRONOME] section of the program's settings file.
    QString storedSetting(const QString &key) const;

private:
    ProgramFolder m_folder;
    XTestPointer m_pointer;
    WindowPixels m_pixels;
    QProcess m_process;
    QString m_title;
    QString m_window;
    QString m_errors;
};
