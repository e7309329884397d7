/*
 * Finds programs on the PATH and runs them, through path() and start(), which execute() builds on.
 * Both hand a failure to missing(), which looks up the package and ends the process, so callers
 * need no check that the program started.
 */
#include "externalprogram.h"

#include <QStandardPaths>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace ExternalProgram {

namespace {
// Every program a test helper written in C++ starts; the shell helpers name theirs in
// tests/support/need.sh's calls.
constexpr std::array<std::pair<const char *, const char *>, 11> kPackages{{
    {"dbus-send", "dbus-bin"},
    {"pactl", "pulseaudio-utils"},
    {"parec", "pulseaudio-utils"},
    {"playerctl", "playerctl"},
    {"setpriv", "util-linux"},
    {"sh", "dash"},
    {"tesseract", "tesseract-ocr"},
    {"wmctrl", "wmctrl"},
    {"xdotool", "xdotool"},
    {"xprop", "x11-utils"},
    {"xwininfo", "x11-utils"},
}};

// qFatal() does not return, which lets path() and start() go on without an error result.
[[noreturn]] void missing(const QString &program, const QString &what)
{
    qFatal("The tests need the program %s (%s): Debian package %s, which scripts/deps.sh --test "
           "must install.",
           qPrintable(program), qPrintable(what), qPrintable(package(program)));
}
} // namespace

QString package(const QString &program)
{
    for (const auto &[name, package] : kPackages) {
        if (program == QLatin1StringView(name))
            return QString::fromLatin1(package);
    }
    // Reached for a program not in the table; the text still fits into the message of missing().
    return u"(none named in tests/support/externalprogram.cpp)"_s;
}

QString path(const QString &program)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        missing(program, u"not found on the PATH"_s);
    return found;
}

void start(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.start(path(program), arguments);
    // The program was found but did not start in time or at all: the same message, with the reason
    // QProcess gives.
    if (!process.waitForStarted(10000))
        missing(program, process.errorString());
}

int execute(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    start(process, program, arguments);
    // A program that overruns is killed and waited for, so it doesn't outlive the call.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace ExternalProgram
