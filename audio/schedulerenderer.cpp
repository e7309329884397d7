/*
 * Turns a beat schedule into samples and works out where two schedules would sound different. One
 * walker follows render() and another follows noteHeard(); voiceAt() and firstDifference() advance
 * copies of the latter, so asking never disturbs rendering. A held voice replaces the set's sound
 * for the one beat that starts on its frame, and every method here that looks up a sound honours
 * it.
 */
#include "schedulerenderer.h"

#include <algorithm>

namespace {

// A sound sounding from a frame: equal ones render the same samples.
struct Sounding
{
    const Sound *sound = nullptr;
    qint64 start = 0;

    // Sounds compare by address, not by their samples. Two empty values, meaning silence, are
    // equal.
    friend bool operator==(const Sounding &, const Sounding &) = default;
};

const Sound *soundOf(const SoundSet &sounds, BeatSound which)
{
    return sounds[static_cast<std::size_t>(which)];
}

// The sound of the walker's current beat: the held one's where it starts.
const Sound *currentSound(const BeatWalker &walker, const SoundSet &sounds,
                          const std::optional<ScheduleRenderer::Voice> &held)
{
    if (held && walker.currentFrame() == held->start)
        return held->sound;
    return soundOf(sounds, walker.currentSound());
}

// What the walker's current beat sounds at `frame`: nothing once its sound has ended.
Sounding soundingAt(const BeatWalker &walker, const SoundSet &sounds,
                    const std::optional<ScheduleRenderer::Voice> &held, qint64 frame)
{
    if (!walker.hasCurrent())
        return {};
    const Sound *sound = currentSound(walker, sounds, held);
    // A missing sound and an ended one both give the empty value, so they compare as the same
    // silence. A sound of 100 frames begun at 1000 still counts at 1099, but not at 1100.
    if (sound == nullptr || frame - walker.currentFrame() >= sound->frameCount())
        return {};
    return {sound, walker.currentFrame()};
}

} // namespace

// Both walkers refer to m_schedule, which is declared before them and so is constructed first.
ScheduleRenderer::ScheduleRenderer()
    : m_walker(m_schedule)
    , m_heard(m_schedule)
{}

void ScheduleRenderer::setSchedule(const BeatSchedule &schedule, const SoundSet &sounds,
                                   std::optional<Voice> held)
{
    m_schedule = schedule;
    m_sounds = sounds;
    m_held = held;
    restart();
}

std::optional<ScheduleRenderer::Voice> ScheduleRenderer::voiceAt(qint64 frame) const
{
    BeatWalker walker = m_heard;
    walker.advanceTo(frame);
    const Sounding voice = soundingAt(walker, m_sounds, m_held, frame);
    if (voice.sound == nullptr)
        return std::nullopt;
    // The kind comes from the schedule's beat, even where the sound itself is the held one.
    return Voice{voice.start, voice.sound, walker.currentSound()};
}

void ScheduleRenderer::render(Sound::Sample *out, qint64 from, qint64 frames)
{
    m_walker.advanceTo(from);
    qint64 done = 0;
    // Each pass fills one stretch. For 256 frames from 1000 with the next beat at 1100, the first
    // covers 100 frames and the second 156; if the current sound has 60 frames left, the first
    // copies 60 and zeroes 40.
    while (done < frames) {
        const qint64 frame = from + done;
        // Up to the next thing that changes: the end of the buffer or the next sound's start.
        qint64 stretch = frames - done;
        if (m_walker.hasNext())
            stretch = std::min(stretch, m_walker.nextFrame() - frame);

        Sound::Sample *const target = out + done * Sound::kChannels;
        qint64 copied = 0;
        const Sound *sound =
            m_walker.hasCurrent() ? currentSound(m_walker, m_sounds, m_held) : nullptr;
        const qint64 offset = frame - m_walker.currentFrame();
        if (sound != nullptr && offset >= 0 && offset < sound->frameCount()) {
            copied = std::min(stretch, sound->frameCount() - offset);
            const Sound::Sample *const source = sound->samples.data() + offset * Sound::kChannels;
            std::copy(source, source + copied * Sound::kChannels, target);
        }
        std::fill(target + copied * Sound::kChannels, target + stretch * Sound::kChannels,
                  Sound::Sample{0});
        done += stretch;
        // Without this step the next stretch would be zero frames long and the loop would not end.
        if (m_walker.hasNext() && m_walker.nextFrame() == from + done)
            m_walker.advance();
    }
}

qint64 ScheduleRenderer::silentFrom() const
{
    if (m_schedule.running)
        return kNever;
    // Stopped with no last beat: silent from the lowest frame there is.
    if (!m_schedule.lastBeat)
        return std::numeric_limits<qint64>::min();
    const Sound *sound = m_held && m_held->start == m_schedule.lastBeat->frame
                             ? m_held->sound
                             : soundOf(m_sounds, m_schedule.lastBeat->beat.sound);
    return m_schedule.lastBeat->frame + (sound != nullptr ? sound->frameCount() : 0);
}

qint64 ScheduleRenderer::firstDifference(const BeatSchedule &schedule, const SoundSet &sounds,
                                         qint64 from, qint64 until,
                                         const std::optional<Voice> &held) const
{
    BeatWalker ours = m_heard;
    BeatWalker theirs(schedule);
    ours.advanceTo(from);
    theirs.advanceTo(from);
    if (soundingAt(ours, m_sounds, m_held, from) != soundingAt(theirs, sounds, held, from))
        return from;
    // From there on, both change only where a sound starts.
    for (;;) {
        // Equal soundings share sound and start, so they also end together and only starts need
        // checking. With no start left on either side this is kNever, which no `until` exceeds, so
        // the loop ends.
        const qint64 next = std::min(ours.hasNext() ? ours.nextFrame() : kNever,
                                     theirs.hasNext() ? theirs.nextFrame() : kNever);
        if (next >= until)
            return kNever;
        ours.advanceTo(next);
        theirs.advanceTo(next);
        if (soundingAt(ours, m_sounds, m_held, next) != soundingAt(theirs, sounds, held, next))
            return next;
    }
}
