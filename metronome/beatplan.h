#pragma once

#include "beatengine.h"
#include "mediaclock.h"

#include <array>
#include <optional>

// A beat once its due time has passed.
struct CountedBeat
{
    qint64 serial = 0; // 1 for the first beat ever counted, then one more for each
    qint64 frame = 0;
    BeatEngine::Beat beat;
};

// Everything the sound output needs to play every beat from a change on, without asking again:
// when each beat is due and, through the accent cycle, what it plays. A plain value, handed to the
// sound thread; all times are frames of the program's timeline.
struct BeatSchedule
{
    bool running = false;
    qint64 anchor = 0; // beat k is due at anchor + k × period
    qint64 period = 1000 * kFramesPerMs;
    qint64 nextBeat = 1; // k of the first beat not yet counted
    BeatEngine cycle;    // the counters after beat nextBeat − 1
    AccentSettings accent;
    // The beat counted last: its sound may still be ringing.
    std::optional<CountedBeat> lastBeat;

    int intervalMs() const { return static_cast<int>(period / kFramesPerMs); }
};

// Walks through the sounds a schedule plays, in time order: the one started last and the next.
class BeatWalker
{
public:
    explicit BeatWalker(const BeatSchedule &schedule);

    // Moves on to the sound sounding at `frame` (which must not go back).
    void advanceTo(qint64 frame);
    // The next sound to start; then it is the current one.
    void advance();

    bool hasCurrent() const { return m_hasCurrent; }
    qint64 currentFrame() const { return m_currentFrame; }
    BeatSound currentSound() const { return m_currentSound; }
    bool hasNext() const { return m_schedule.running; }
    qint64 nextFrame() const { return m_nextFrame; }
    BeatSound nextSound() const { return m_nextSound; }

private:
    void prepareNext();

    BeatSchedule m_schedule;
    BeatEngine m_cycle; // after the next beat
    qint64 m_index = 0; // of the next beat
    bool m_hasCurrent = false;
    qint64 m_currentFrame = 0;
    BeatSound m_currentSound = BeatSound::Click;
    qint64 m_nextFrame = 0;
    BeatSound m_nextSound = BeatSound::Click;
};

// The beat planned ahead. The state at the last change (the anchor, the period, the counters and
// the accent controls) fixes what every future beat will be. A beat counts once its due time has
// passed; a change at a time first counts the beats due by then, and every beat after it follows
// the new state. The timer's rules hold: the first beat comes one period after the start; a new
// period restarts the count from the change; an unchanged period or a second start disturbs
// nothing. A start or a new period counts from the moment it was made, which may come before the
// frame it takes effect at (what the output had taken by then still plays).
class BeatPlan
{
public:
    // Counts every beat due at or before `now`; returns how many.
    qint64 countDue(qint64 now);

    bool isRunning() const { return m_schedule.running; }
    int intervalMs() const { return m_schedule.intervalMs(); }
    // At `at`, for a change made at `madeAt` (at or before it).
    void setRunning(qint64 at, bool running, qint64 madeAt);
    void setRunning(qint64 at, bool running) { setRunning(at, running, at); }
    // A timer's interval, as BeatChange::interval() makes it.
    void setInterval(qint64 at, int milliseconds, qint64 madeAt);
    void setInterval(qint64 at, int milliseconds) { setInterval(at, milliseconds, at); }
    // A run none of whose beats has counted yet, its first beat due from `from` on but before
    // `at`: that beat comes at `at`, where it can still be heard, the rest a period apart from it.
    // Whether it moved.
    bool delayFirstBeat(qint64 from, qint64 at);
    void setAccent(qint64 at, const AccentSettings &accent);
    void resetCycle(qint64 at);

    // The counters as of the last beat counted (and the last reset).
    const BeatEngine &cycle() const { return m_schedule.cycle; }
    const AccentSettings &accent() const { return m_schedule.accent; }
    const std::optional<CountedBeat> &lastBeat() const { return m_schedule.lastBeat; }
    // Of the last few beats counted, the latest due at or before `frame` that comes after beat
    // `serial`: a change counts the beats due before it takes effect, which may not have been
    // heard yet. And the first that comes after beat `serial`, heard or not.
    std::optional<CountedBeat> latestCounted(qint64 frame, qint64 serial) const;
    std::optional<CountedBeat> firstCountedAfter(qint64 serial) const;
    // When the next beat is due, while running.
    std::optional<qint64> nextDue() const;
    const BeatSchedule &schedule() const { return m_schedule; }

private:
    // The beat starts afresh at `at`, counted from `madeAt`.
    void restart(qint64 at, qint64 madeAt);

    // As many as a change a second ahead counts at 400 beats per minute.
    static constexpr std::size_t kRecentBeats = 8;

    BeatSchedule m_schedule;
    std::array<CountedBeat, kRecentBeats> m_recent{}; // the beat with serial s at s % kRecentBeats
};
