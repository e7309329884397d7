#pragma once

// Helpers for the tests that run beside the private sound server of tests/support/soundserver.sh.

#include "audio/soundoutput.h"
#include "metronome/beatplan.h"
#include "monitorrecorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <csignal>
#include <memory>
#include <thread>

namespace SoundServerTest {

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

// What `pactl list <what>` prints.
inline QString pactlList(const QString &what)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), what});
    pactl.waitForFinished(5000);
    return QString::fromUtf8(pactl.readAllStandardOutput());
}

// The test server is PipeWire's PulseAudio server (tests/support/pipewireserver.sh).
inline bool onPipeWire()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    pactl.waitForFinished(5000);
    return pactl.readAllStandardOutput().contains("on PipeWire");
}

// The `pactl list sink-inputs` block of the program named `application`, empty if none.
inline QString sinkInput(const QString &application)
{
    const QString needle = QStringLiteral("application.name = \"%1\"").arg(application);
    for (const QString &block :
         pactlList(QStringLiteral("sink-inputs")).split(QStringLiteral("Sink Input #"))) {
        if (block.contains(needle))
            return block;
    }
    return {};
}

// A click whose first frame is at `level`, fading to silence: its onset tells which it is.
inline std::shared_ptr<const Sound> testClick(float level = 0.4f, qint64 frames = 480)
{
    auto sound = std::make_shared<Sound>();
    for (qint64 i = 0; i < frames; ++i) {
        const float value = level * static_cast<float>(frames - i) / static_cast<float>(frames);
        sound->samples.push_back(value);
        sound->samples.push_back(value);
    }
    return sound;
}

inline constexpr float kClickLevel = 0.4f;
inline constexpr float kAccentLevel = 0.8f;

// The click, and one accent for every style.
inline SoundOutput::Sounds beatSounds()
{
    const auto accent = testClick(kAccentLevel);
    return {testClick(kClickLevel), accent, accent, accent, accent};
}

// Waits without the event loop (the output needs none) until the timeline reaches `frame`.
inline void waitUntil(const SoundOutput &output, qint64 frame)
{
    QElapsedTimer guard;
    guard.start();
    while (output.now() < frame && guard.elapsed() < 30000)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

inline void waitFrames(const SoundOutput &output, qint64 frames)
{
    waitUntil(output, output.now() + frames);
}

// Beats played the way the window plays them: a plan whose every change is handed to the output
// at its now() + commitLead().
class PlannedBeats
{
public:
    PlannedBeats(SoundOutput &output, int periodMs, AccentSettings accent = {1, 4, false})
        : m_output(output)
        , m_sounds(beatSounds())
    {
        m_plan.setInterval(0, periodMs);
        m_plan.setAccent(0, accent);
        hand();
    }

    // Returns the timeline frame of the first beat.
    qint64 start()
    {
        m_plan.setRunning(changeTime(), true);
        hand();
        return *m_plan.nextDue();
    }
    void stop()
    {
        const qint64 at = changeTime();
        m_plan.resetCycle(at);
        m_plan.setRunning(at, false);
        hand();
    }
    void setAccent(const AccentSettings &accent)
    {
        m_plan.setAccent(changeTime(), accent);
        hand();
    }
    // Due time of beat k (1: the first) of the current run.
    qint64 due(qint64 k) const { return m_plan.schedule().anchor + k * m_plan.schedule().period; }
    BeatPlan &plan() { return m_plan; }

private:
    qint64 changeTime() const { return m_output.now() + m_output.commitLead(); }
    void hand() { m_output.play(m_plan.schedule(), m_sounds); }

    SoundOutput &m_output;
    SoundOutput::Sounds m_sounds;
    BeatPlan m_plan;
};

// Whether the beat plays on at its period over the next second (at least three clicks); then it
// is stopped.
inline bool playsOnAtItsPeriod(SoundOutput &output, PlannedBeats &beats)
{
    MonitorRecorder recorder;
    if (!recorder.start())
        return false;
    waitFrames(output, kFrameRate);
    beats.stop();
    waitFrames(output, kFrameRate / 10);
    const std::vector<qint64> onsets = MonitorRecorder::onsets(recorder.stop());
    const qint64 period = beats.plan().schedule().period;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        if (std::abs(onsets[i] - onsets[i - 1] - period) > 1)
            return false;
    }
    return onsets.size() >= 3;
}

} // namespace SoundServerTest
