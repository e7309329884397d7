#pragma once

// Helpers for the tests that run beside the private sound server of tests/support/soundserver.sh.

#include "audio/soundoutput.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <csignal>
#include <memory>
#include <thread>

namespace SoundServerTest {

// How far ahead of a beat the window asks for its click.
inline constexpr qint64 kLeadFrames = kFrameRate / 20;

inline bool underTestServer()
{
    return qEnvironmentVariableIsSet("METRONOME_PULSE_PIDFILE") &&
           qEnvironmentVariableIsSet("PULSE_SERVER");
}

inline qint64 serverPid()
{
    QFile file(qEnvironmentVariable("METRONOME_PULSE_PIDFILE"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().trimmed().toLongLong();
}

inline bool signalServer(int signal)
{
    const qint64 pid = serverPid();
    return pid > 0 && ::kill(static_cast<pid_t>(pid), signal) == 0;
}

// METRONOME_PULSE_START or METRONOME_PULSE_STOP.
inline bool runServerScript(const char *variable)
{
    return QProcess::execute(qEnvironmentVariable(variable), {}) == 0;
}

// A click that is loud on its first frame and silent before and after.
inline std::shared_ptr<const Sound> testClick(float level = 0.5f, qint64 frames = 480)
{
    auto sound = std::make_shared<Sound>();
    for (qint64 i = 0; i < frames; ++i) {
        const float value = level * static_cast<float>(frames - i) / static_cast<float>(frames);
        sound->samples.push_back(value);
        sound->samples.push_back(value);
    }
    return sound;
}

// Plays `count` clicks `period` frames apart as the window does: each asked for kLeadFrames
// before its frame. Returns the frames asked for (empty if the stream changed meanwhile).
inline std::vector<qint64> playBeats(SoundOutput &output, const std::shared_ptr<const Sound> &click,
                                     int count, qint64 period)
{
    const ClockReading start = output.now();
    const qint64 anchor = start.frame + 2 * kLeadFrames;
    std::vector<qint64> frames;
    QElapsedTimer guard;
    guard.start();
    while (static_cast<int>(frames.size()) < count && guard.elapsed() < 30000) {
        const ClockReading now = output.now();
        if (now.epoch != start.epoch)
            return {};
        const qint64 frame = anchor + static_cast<qint64>(frames.size()) * period;
        if (frame - now.frame <= kLeadFrames) {
            output.play(click, {start.epoch, frame});
            frames.push_back(frame);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return frames;
}

// Waits without the event loop (the output needs none) until the clock has gone `frames` on.
inline void waitFrames(const SoundOutput &output, qint64 frames)
{
    const ClockReading start = output.now();
    QElapsedTimer guard;
    guard.start();
    while (output.now().epoch == start.epoch && output.now().frame - start.frame < frames &&
           guard.elapsed() < 2 * 1000 * frames / kFrameRate + 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

} // namespace SoundServerTest
