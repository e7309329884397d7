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
        sound->samples.push_back(Sound::sampleOf(value));
    }
    return sound;
}

// Who the tests' streams play as.
inline const SoundIdentity kTestIdentity{"metronome", "metronome", "metronome", "Métronome"};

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

// Beats played the way the window plays them: every change made at the output's now() +
// commitLead() and handed over at once, and the plan following what the output made of them.
class PlannedBeats
{
public:
    PlannedBeats(SoundOutput &output, int periodMs, AccentSettings accent = {1, 4, false})
        : m_output(output)
        , m_sounds(beatSounds())
    {
        m_changes.make(BeatChange::interval(periodMs));
        m_changes.make(BeatChange::accentTo(accent));
        hand();
    }

    // Returns the timeline frame of the first beat, as planned.
    qint64 start()
    {
        make(BeatChange::run(true));
        hand();
        return *m_changes.plan().nextDue();
    }
    void stop()
    {
        make(BeatChange::resetCycle());
        make(BeatChange::run(false));
        hand();
    }
    void setAccent(const AccentSettings &accent)
    {
        make(BeatChange::accentTo(accent));
        hand();
    }
    // Due time of beat k (1: the first) of the current run, as the output made it.
    qint64 due(qint64 k)
    {
        const BeatSchedule &schedule = plan().schedule();
        return schedule.anchor + k * schedule.period;
    }
    // The plan, as the output made it as far as it has said.
    BeatPlan &plan()
    {
        m_changes.follow(m_output.confirmed());
        return m_changes.plan();
    }

private:
    void make(BeatChange change)
    {
        m_changes.follow(m_output.confirmed());
        change.frame = m_output.now() + m_output.commitLead();
        m_changes.make(change);
    }
    void hand() { m_output.play(m_changes.changes(), m_sounds); }

    SoundOutput &m_output;
    SoundOutput::Sounds m_sounds;
    PlannedChanges m_changes;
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
