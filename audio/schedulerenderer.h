#pragma once

#include "audio/sound.h"
#include "metronome/beatplan.h"

#include <array>
#include <limits>
#include <optional>

// The decoded sound of each beat sound (nullptr: silence). The owner keeps them alive while the
// audio thread may read them.
using SoundSet = std::array<const Sound *, kBeatSoundCount>;

// What a beat schedule sounds like, frame by frame: each beat's sound starts on the beat's exact
// frame and plays to its end or until the next beat cuts it off. Audio thread: nothing here locks,
// allocates or frees.
class ScheduleRenderer
{
public:
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();

    // A beat's sound already sounding when the sounds change: it plays on as it began.
    struct Voice
    {
        qint64 start = 0;
        const Sound *sound = nullptr;
        BeatSound which = BeatSound::Click;
    };

    ScheduleRenderer();

    // From now on renders `schedule` with `sounds`, except the beat that starts where `held`
    // does, which keeps its sound; the next render may start anywhere from the schedule's last
    // beat on.
    void setSchedule(const BeatSchedule &schedule, const SoundSet &sounds,
                     std::optional<Voice> held = std::nullopt);
    // The beat's sound sounding at `frame` (at or after the frame last noted as heard), if any.
    std::optional<Voice> voiceAt(qint64 frame) const;
    const std::optional<Voice> &held() const { return m_held; }
    // The held voice is past recall: the beat that starts there takes the sounds' again.
    void release() { m_held.reset(); }
    // The next render may start anywhere from the schedule's last beat on again.
    void restart() { m_walker = m_heard = BeatWalker(m_schedule); }
    // The timeline has reached `frame`: what comes before it is never compared again. Keeps
    // firstDifference() short however long the schedule has run.
    void noteHeard(qint64 frame) { m_heard.advanceTo(frame); }
    const BeatSchedule &schedule() const { return m_schedule; }
    const SoundSet &sounds() const { return m_sounds; }

    // Writes `frames` frames (Sound::kChannels samples each) from timeline frame `from` on. Each
    // call starts where the previous one ended or later, except the first after setSchedule().
    void render(Sound::Sample *out, qint64 from, qint64 frames);

    // The frame from which the schedule is silent for good: kNever while it runs.
    qint64 silentFrom() const;

    // The first frame in [from, until) where what this renderer plays and what `schedule` with
    // `sounds` would play can differ, or kNever. `from` must not come before either schedule's
    // last beat, nor before the frame last noted as heard.
    qint64 firstDifference(const BeatSchedule &schedule, const SoundSet &sounds, qint64 from,
                           qint64 until, const std::optional<Voice> &held = std::nullopt) const;

private:
    BeatSchedule m_schedule;
    SoundSet m_sounds{};
    std::optional<Voice> m_held;
    BeatWalker m_walker; // where the last render ended
    BeatWalker m_heard;  // at the frame last noted as heard
};
