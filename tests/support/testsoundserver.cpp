/*
 * Controls a sound server through what the environment names: a pid file, a start program and a
 * stop program. Signals go to the process id read afresh from the file, while the queries run
 * pactl and pick pieces out of its text. When pactl prints nothing, the queries return an empty
 * string or false, just as for no match.
 */
#include "testsoundserver.h"

#include "externalprogram.h"

#include <QFile>
#include <QProcess>

#include <csignal>

using namespace Qt::StringLiterals;

namespace TestSoundServer {

bool isThere()
{
    return qEnvironmentVariableIsSet("METRONOME_PULSE_PIDFILE") &&
           qEnvironmentVariableIsSet("PULSE_SERVER");
}

qint64 pid()
{
    QFile file(qEnvironmentVariable("METRONOME_PULSE_PIDFILE"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Text that is no number converts to 0 and becomes -1, so `signal` never passes kill() a zero
    // or negative id, which would address a group of processes.
    const qint64 value = file.readAll().trimmed().toLongLong();
    return value > 0 ? value : -1;
}

bool start()
{
    return QProcess::execute(qEnvironmentVariable("METRONOME_PULSE_START"), {}) == 0;
}

bool stop()
{
    return QProcess::execute(qEnvironmentVariable("METRONOME_PULSE_STOP"), {}) == 0;
}

bool signal(int signal)
{
    const qint64 server = pid();
    return server > 0 && ::kill(static_cast<pid_t>(server), signal) == 0;
}

bool kill()
{
    return signal(SIGKILL);
}

QString pactl(const QStringList &arguments)
{
    QProcess process;
    ExternalProgram::start(process, u"pactl"_s, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString sinkInput(const QString &property)
{
    for (const QString &block : pactl({u"list"_s, u"sink-inputs"_s}).split(u"Sink Input #"_s)) {
        if (block.contains(property))
            return block;
    }
    return {};
}

QString sinkState()
{
    const QString sink = qEnvironmentVariable("METRONOME_TEST_SINK", u"metronome_test"_s);
    for (const QString &line : pactl({u"list"_s, u"short"_s, u"sinks"_s}).split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        // The name is the second column and the state the fifth; the size check also skips the
        // empty piece after the last newline.
        if (fields.size() >= 5 && fields[1] == sink)
            return fields[4];
    }
    return {};
}

bool onPipeWire()
{
    return pactl({u"info"_s}).contains(u"on PipeWire"_s);
}

} // namespace TestSoundServer
