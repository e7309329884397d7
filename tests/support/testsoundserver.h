#pragma once

// The private sound server a test runs beside (tests/support/soundserver.sh or
// pipewireserver.sh), which hands its controls over in the environment.

#include <QString>
#include <QStringList>

namespace TestSoundServer {

// The test runs beside such a server.
bool isThere();
// The server's process, or -1 when it does not run.
qint64 pid();

bool start(); // returns once it answers; nothing happens if it is running
bool stop();
bool kill(); // SIGKILL: the server vanishes without a word to its clients
bool signal(int signal);

// What `pactl ARGUMENTS` prints.
QString pactl(const QStringList &arguments);
// The `pactl list sink-inputs` block of the first stream holding `property` (a line such as
// `media.name = "Métronome"`); empty if none does.
QString sinkInput(const QString &property);
// The state of the test sink as `pactl list short sinks` shows it: RUNNING, IDLE or SUSPENDED.
QString sinkState();
// The server is PipeWire's PulseAudio server.
bool onPipeWire();

} // namespace TestSoundServer
