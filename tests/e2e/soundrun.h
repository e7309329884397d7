#pragma once

// The real program beside the test sound server of tests/support/soundserver.sh: a run of it
// with chosen settings, driven through its window, and a recording of what the server plays.

#include "../support/desktopdriver.h"
#include "../support/liverecording.h"
#include "../support/testsoundserver.h"
#include "../support/windowpixels.h"
#include "../support/xtestpointer.h"
#include "windowpoints.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <vector>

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
    // The program writes its beat's record (see BeatRecord) to stderr.
    bool beatRecord = false;
    // Files of the program folder left out of the run's copy.
    QStringList leftOut = {};
    // Set in the program's environment, NAME=value each; a NAME alone is taken out of it.
    QStringList environment = {};
    // Limits the program runs under, as ulimit sets them: a resource of setrlimit and its value.
    struct Limit
    {
        int resource = 0;
        quint64 value = 0;
    };
    std::vector<Limit> limits = {};
};

// The program's own record of its beat, as it writes it to stderr when asked (the category
// metronome.beat), in frames of its timeline: each change with when it was made and the frame it
// was meant for, what the sound output made of the changes, and each beat shown.
struct BeatRecord
{
    struct Change
    {
        QString kind; // running, interval, accent or reset
        qint64 madeAt = 0;
        qint64 meantFor = 0;
    };
    // The plan as the sound output made it: beat k at anchor + k × period, from k = next on;
    // lastBeat is the last beat counted (-1: none).
    struct Made
    {
        bool running = false;
        qint64 anchor = 0;
        qint64 period = 0;
        qint64 next = 0;
        qint64 lastBeat = -1;
        qint64 nextBeatFrame() const { return anchor + next * period; }
    };
    struct Beat
    {
        qint64 serial = 0;
        qint64 frame = 0;
    };
    struct Entry
    {
        std::optional<Change> change;
        std::optional<Made> made;
        std::optional<Beat> beat;
    };

    std::vector<Entry> entries; // in the order written

    static BeatRecord parse(const QString &errors);
    // Where a frame of the timeline is in a recording whose onsets are `onsets` (the recording
    // started before the first beat, so beat serial s is its s-th click): the offset to add, or
    // nullopt when no beat was shown yet. Taken at the last beat shown: each Start places the
    // timeline on the sound server's clock anew, to within a millisecond or so.
    std::optional<qint64> offsetInto(const std::vector<qint64> &onsets) const;
    // The last change of that kind, and what the output made of the changes after it, if it
    // said so yet.
    std::optional<Change> lastChange(const QString &kind) const;
    std::size_t changes(const QString &kind) const;
    std::optional<Made> madeAfterLastChange(const QString &kind) const;
    // The last beat shown, if any.
    std::optional<Beat> lastShown() const;
};

// One run of the program from a private copy of its folder.
class MetronomeRun
{
public:
    explicit MetronomeRun(const RunSettings &settings);
    // The program's beat stream as `pactl list sink-inputs` shows it, found by its name (the
    // window's title); empty while there is none.
    QString stream() const;
    // That stream's index on the server and its volume (0 … 65536 = 100 %, the loudest channel)
    // and mute; nothing while there is no stream.
    std::optional<int> streamIndex() const;
    std::optional<int> streamVolume() const;
    bool streamMuted() const;
    // What of who the program is the desktop's volume mixers would miss in its stream and in its
    // client on the sound server: its desktop entry's id, icon and name as the application's, and
    // the window's title as the stream's name. Empty when all is there.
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
    qint64 pid() const { return m_process.processId(); }
    void key(const QString &key) const;
    // The pixels of a region of the window's client area, as the screen shows them (see
    // WindowPixels::read).
    QByteArray picture(QRect region) const;
    // Everything the program wrote to stderr so far (needs the event loop or waits to grow).
    QString errorOutput();
    // The beat's record so far (RunSettings::beatRecord).
    BeatRecord beatRecord() { return BeatRecord::parse(errorOutput()); }

    // Closes the window as its close button does; true when the program then ends normally.
    bool close();
    // Waits for the program to end by itself; true when it ended normally.
    bool waitForEnd(int timeoutMs = 20000);
    // Starts another copy from the same folder, as a user would a second time, and waits for it
    // to end; its exit code (-1: it did not end by itself within the time).
    int runSecondCopy(int timeoutMs = 30000) const;
    // A value of the [METRONOME] section of the program's settings file.
    QString storedSetting(const QString &key) const;

private:
    ProgramFolder m_folder;
    XTestPointer m_pointer;
    WindowPixels m_pixels;
    QProcess m_process;
    QString m_title;
    QProcessEnvironment m_environment;
    QStringList m_unset; // taken out of the program's environment
    std::vector<RunSettings::Limit> m_limits;
    QString m_window;
    QString m_errors;
};

// Whether a recording that started before the program's first Start holds a click for each beat
// the program's record shows: why not, or empty.
QString shownMismatch(const BeatRecord &record, const std::vector<qint64> &onsets);

// Waits until the program's record (RunSettings::beatRecord) holds more than `before` changes of
// `kind` and says what the output made of the changes after the last; nothing when it does not
// within ten seconds.
std::optional<BeatRecord::Made> waitForMade(MetronomeRun &run, const QString &kind,
                                            std::size_t before);
