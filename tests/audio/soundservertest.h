#pragma once

// Helpers for the tests that run beside the private sound server of tests/support/soundserver.sh.

#include "../support/liverecording.h"
#include "../support/onsets.h"
#include "../support/testsoundserver.h"
#include "audio/soundoutput.h"
#include "metronome/beatplan.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>
#include <thread>

namespace SoundServerTest {

// Stops the recording and gives everything it holds.
inline std::vector<float> stopAndTake(LiveRecording &recording)
{
    recording.stop();
    return recording.samples();
}

// Where our test clicks start: they start at their loudest and fade to silence.
inline std::vector<qint64> clickOnsets(const std::vector<float> &samples)
{
    return Onsets::find(samples, 0.05f, 200);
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
    LiveRecording recorder;
    if (!recorder.start())
        return false;
    waitFrames(output, kFrameRate);
    beats.stop();
    waitFrames(output, kFrameRate / 10);
    const std::vector<qint64> onsets = clickOnsets(stopAndTake(recorder));
    const qint64 period = beats.plan().schedule().period;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        if (std::abs(onsets[i] - onsets[i - 1] - period) > 1)
            return false;
    }
    return onsets.size() >= 3;
}

} // namespace SoundServerTest
