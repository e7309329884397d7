#include "desktopdriver.h"

#include "externalprogram.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

using namespace Qt::StringLiterals;

QString DesktopDriver::programFolder()
{
    return qEnvironmentVariable("METRONOME_PROGRAM_DIR");
}

QString DesktopDriver::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    ExternalProgram::start(process, program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QStringList DesktopDriver::windowsTitled(const QString &title)
{
    // xdotool takes the name as a regular expression: escaping makes the title literal and the
    // anchors demand all of it, so "Metronome" does not find "Metronome settings".
    const QString pattern = u'^' + QRegularExpression::escape(title) + u'$';
    // Hidden windows count here too, unlike in waitForWindow().
    return run(u"xdotool"_s, {u"search"_s, u"--name"_s, pattern}).split(u'\n', Qt::SkipEmptyParts);
}

QString DesktopDriver::waitForWindow(const QString &title, int timeoutMs)
{
    const QString pattern = u'^' + QRegularExpression::escape(title) + u'$';
    QDeadlineTimer deadline(timeoutMs);
    // The deadline is checked before each search, so a timeout of 0 returns an empty id without
    // looking.
    while (!deadline.hasExpired()) {
        const QStringList found =
            run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, pattern})
                .split(u'\n', Qt::SkipEmptyParts);
        if (!found.isEmpty())
            return found.first();
        QThread::msleep(50);
    }
    return {};
}

QString DesktopDriver::windowTitle(const QString &window)
{
    return run(u"xdotool"_s, {u"getwindowname"_s, window}).trimmed();
}

QRect DesktopDriver::clientGeometry(const QString &window)
{
    const QString info = run(u"xwininfo"_s, {u"-id"_s, window});
    // Picks the number after a label, as 640 from "Width: 640"; the sign matters for a window
    // partly off the screen's left or top edge. A label that is not found gives 0, so a window
    // that cannot be read has an empty rectangle.
    auto number = [&info](const QString &label) {
        const QRegularExpression re(QRegularExpression::escape(label) + u":\\s+(-?\\d+)"_s);
        return re.match(info).captured(1).toInt();
    };
    return {number(u"Absolute upper-left X"_s), number(u"Absolute upper-left Y"_s),
            number(u"Width"_s), number(u"Height"_s)};
}

QString DesktopDriver::property(const QString &window, const QString &name)
{
    return run(u"xprop"_s, {u"-id"_s, window, name});
}

// The order matters: --sync returns once the window is active, so the keys do not go to the one
// focused before.
void DesktopDriver::key(const QString &window, const QString &keys)
{
    // Typed into the focused window, as a keyboard does. Naming the window would make xdotool
    // die between press and release when the key closes it (a message box), leaving the key
    // held down and repeating into the next window.
    run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, window});
    run(u"xdotool"_s, {u"key"_s, keys});
}

void DesktopDriver::click(const QString &window, QPoint point, int button)
{
    // No --sync: it waits for the pointer to move, forever when it is there already.
    run(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, window, QString::number(point.x()),
                       QString::number(point.y()), u"click"_s, QString::number(button)});
}

// Asks the window manager to close the window, so the program can still react; does not wait until
// it is gone.
void DesktopDriver::closeWindow(const QString &window)
{
    run(u"wmctrl"_s, {u"-i"_s, u"-c"_s, window});
}

// Copies only the plain files at the top level, not subfolders; `leaveOut` holds exact file names.
ProgramFolder::ProgramFolder(const QStringList &leaveOut)
{
    const QDir built(DesktopDriver::programFolder());
    const QStringList names = built.entryList(QDir::Files);
    for (const QString &name : names) {
        if (!leaveOut.contains(name))
            QFile::copy(built.filePath(name), m_folder.filePath(name));
    }
}

void ProgramFolder::start(QProcess &process, const QString &workingFolder,
                          const QProcessEnvironment &settings, const QStringList &unset) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    environment.remove(u"QT_QPA_PLATFORM"_s);
    // Under the sanitizers, the program unwinds each allocation in full: the system libraries
    // that keep allocations for its life (tests/support/lsan.supp) are built without frame
    // pointers, and only a full unwind reaches the frames that name them.
    if (const QString sanitizer = environment.value(u"ASAN_OPTIONS"_s); !sanitizer.isEmpty())
        environment.insert(u"ASAN_OPTIONS"_s, sanitizer + u":fast_unwind_on_malloc=0"_s);
    environment.insert(settings);
    for (const QString &name : unset)
        environment.remove(name);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder.isEmpty() ? m_folder.path() : workingFolder);
    process.setProgram(m_folder.filePath(u"metronome"_s));
    process.start();
    process.waitForStarted();
}
