#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Drives the real program on the X desktop that desktop.sh started: a private copy of the
// program folder, the program started from it, and its windows found and used through the X
// tools a user's desktop has (xdotool, xprop, xwininfo).
class DesktopDriver
{
public:
    // The built program folder, passed by the build.
    static QString programFolder();

    // Runs an X tool and returns its standard output (empty when it ran and failed, as xdotool
    // does when it finds no window).
    static QString run(const QString &program, const QStringList &arguments, int timeoutMs = 10000);

    // Windows whose title is exactly `title`, visible or not.
    static QStringList windowsTitled(const QString &title);
    // Waits until a window with this title is mapped; returns its id or an empty string.
    static QString waitForWindow(const QString &title, int timeoutMs = 15000);
    static QString windowTitle(const QString &window);
    // The window's client area in screen coordinates.
    static QRect clientGeometry(const QString &window);
    static QString property(const QString &window, const QString &name);
    static void key(const QString &window, const QString &keys);
    // A click at a point of the window's client area.
    static void click(const QString &window, QPoint point, int button = 1);
    // Asks the window manager to close the window, as its close button does.
    static void closeWindow(const QString &window);
};

// A private program folder with its own runtime folder, so that tests never share a settings
// file or a single-instance marker with each other or with the user.
class ProgramFolder
{
public:
    // Copies the built program folder, leaving out the files named.
    explicit ProgramFolder(const QStringList &leaveOut = {});

    QString path() const { return m_folder.path(); }
    QString file(const QString &name) const { return m_folder.filePath(name); }
    QString runtimeFolder() const { return m_runtime.path(); }

    // Starts the program with this folder (or `workingFolder`) as its current directory, with
    // `settings` added to its environment and the variables named in `unset` taken out of it.
    void start(QProcess &process, const QString &workingFolder = {},
               const QProcessEnvironment &settings = {}, const QStringList &unset = {}) const;

private:
    QTemporaryDir m_folder;
    QTemporaryDir m_runtime;
};
