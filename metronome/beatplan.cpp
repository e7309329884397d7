#include "beatplan.h"

#include <algorithm>

BeatWalker::BeatWalker(const BeatSchedule &schedule)
    : m_schedule(schedule)
    , m_cycle(schedule.cycle)
    , m_index(schedule.nextBeat)
    , m_hasCurrent(schedule.lastBeat.has_value())
    , m_currentFrame(schedule.lastBeat ? schedule.lastBeat->frame : 0)
    , m_currentSound(schedule.lastBeat ? schedule.lastBeat->beat.sound : BeatSound::Click)
{
    prepareNext();
}

void BeatWalker::prepareNext()
{
    if (!m_schedule.running)
        return;
    m_nextFrame = m_schedule.anchor + m_index * m_schedule.period;
    // This steps m_cycle, so it runs once per beat: a second call for the same index would shift
    // the accents.
    m_nextSound = m_cycle.nextBeat(m_schedule.accent).sound;
}

void BeatWalker::advance()
{
    if (!m_schedule.running)
        return;
    m_hasCurrent = true;
    m_currentFrame = m_nextFrame;
    m_currentSound = m_nextSound;
    ++m_index;
    prepareNext();
}

void BeatWalker::advanceTo(qint64 frame)
{
    // A beat due exactly at `frame` becomes the current one.
    while (m_schedule.running && m_nextFrame <= frame)
        advance();
}

qint64 BeatPlan::countDue(qint64 now)
{
    qint64 counted = 0;
    BeatSchedule &s = m_schedule;
    while (s.running && s.anchor + s.nextBeat * s.period <= now) {
        const qint64 frame = s.anchor + s.nextBeat * s.period;
        const BeatEngine::Beat beat = s.cycle.nextBeat(s.accent);
        ++s.nextBeat;
        s.lastBeat = CountedBeat{s.lastBeat ? s.lastBeat->serial + 1 : 1, frame, beat};
        m_recent[static_cast<std::size_t>(s.lastBeat->serial) % kRecentBeats] = *s.lastBeat;
        ++counted;
    }
    return counted;
}

std::optional<CountedBeat> BeatPlan::latestCounted(qint64 frame, qint64 serial) const
{
    const auto &last = m_schedule.lastBeat;
    if (!last)
        return std::nullopt;
    const qint64 oldest = std::max(serial + 1, last->serial - qint64{kRecentBeats} + 1);
    for (qint64 s = last->serial; s >= oldest; --s) {
        const CountedBeat &beat = m_recent[static_cast<std::size_t>(s) % kRecentBeats];
        if (beat.serial == s && beat.frame <= frame)
            return beat;
    }
    return std::nullopt;
}

std::optional<CountedBeat> BeatPlan::firstCountedAfter(qint64 serial) const
{
    const auto &last = m_schedule.lastBeat;
    if (!last || last->serial <= serial)
        return std::nullopt;
    const qint64 first = std::max(serial + 1, last->serial - qint64{kRecentBeats} + 1);
    const CountedBeat &beat = m_recent[static_cast<std::size_t>(first) % kRecentBeats];
    return beat.serial == first ? std::optional<CountedBeat>(beat) : last;
}

std::optional<qint64> BeatPlan::nextDue() const
{
    if (!m_schedule.running)
        return std::nullopt;
    return m_schedule.anchor + m_schedule.nextBeat * m_schedule.period;
}

void BeatPlan::setRunning(qint64 at, bool running, qint64 madeAt)
{
    countDue(at);
    if (running == m_schedule.running)
        return;
    m_schedule.running = running;
    if (running) {
        restart(at, madeAt);
    } else {
        // Stopped where it takes effect: the beats before are heard.
        m_schedule.anchor = at;
        m_schedule.nextBeat = 1;
    }
}

void BeatPlan::setInterval(qint64 at, int milliseconds, qint64 madeAt)
{
    countDue(at);
    if (milliseconds == m_schedule.intervalMs())
        return;
    m_schedule.period = milliseconds * kFramesPerMs;
    // The part of the period already elapsed is lost: the next beat one full new period on.
    // Stopped, the Stop stays where it was heard.
    if (m_schedule.running)
        restart(at, madeAt);
}

void BeatPlan::restart(qint64 at, qint64 madeAt)
{
    // The first beat a full period after the moment of the change, as the listener heard it; or
    // after a beat heard later than that (the output had taken it), so that no two beats come
    // closer than the period; and never before `at`, what comes before being past recall.
    qint64 from = madeAt;
    if (m_schedule.lastBeat)
        from = std::max(from, m_schedule.lastBeat->frame);
    m_schedule.anchor = from;
    m_schedule.nextBeat = 1;
    delayFirstBeat(from, at);
}

bool BeatPlan::delayFirstBeat(qint64 from, qint64 at)
{
    const qint64 first = m_schedule.anchor + m_schedule.period;
    if (!m_schedule.running || m_schedule.nextBeat != 1 || first < from || first >= at)
        return false;
    m_schedule.anchor = at - m_schedule.period;
    return true;
}

void BeatPlan::setAccent(qint64 at, const AccentSettings &accent)
{
    countDue(at);
    m_schedule.accent = accent;
}

void BeatPlan::resetCycle(qint64 at)
{
    countDue(at);
    m_schedule.cycle.resetCycle();
}
