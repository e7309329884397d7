/*
 * Turns CPU time into a frame along a straight line: a starting frame, the CPU time it belongs to
 * and a slope. publish() and runFree() replace the line, and read() evaluates a consistent copy of
 * it. m_last is the writing side's own copy, and store() needs one caller at a time, since its
 * sequence count is not advanced atomically.
 */
#include "streamclock.h"

#include "metronome/mediaclock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
constexpr qint64 kNominalPpm = 1'000'000;
constexpr qint64 kSlowestPpm = kNominalPpm / 2;
constexpr int kSpinsBeforeYield = 100;
} // namespace

qint64 StreamClock::cpuNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Starts as a free line, so reads give a moving timeline before the first publish().
StreamClock::StreamClock()
    : StreamClock(SteadyClock().now(), cpuNanoseconds())
{}

StreamClock::StreamClock(qint64 frame, qint64 cpuNs)
    : m_last{frame, cpuNs, kNominalPpm, true}
{
    store(m_last);
}

qint64 StreamClock::frameAt(const Line &line, qint64 cpuNs)
{
    // A CPU time before the line's start gives its first frame. A line that is not free stands
    // still once kMaxExtrapolationNs has passed.
    qint64 elapsed = std::max<qint64>(cpuNs - line.cpuNs, 0);
    if (!line.free)
        elapsed = std::min(elapsed, kMaxExtrapolationNs);
    // Whole seconds apart from the rest, so that days of running stay exact to the frame.
    const qint64 seconds = elapsed / 1'000'000'000;
    const qint64 rest = elapsed % 1'000'000'000;
    const double frames =
        (static_cast<double>(seconds) * kFrameRate + static_cast<double>(rest) * kFrameRate / 1e9) *
        static_cast<double>(line.slopePpm) / kNominalPpm;
    return line.frame + static_cast<qint64>(frames);
}

void StreamClock::publish(qint64 heard, qint64 cpuNs)
{
    const qint64 extrapolated = frameAt(m_last, cpuNs);
    Line line{heard, cpuNs, kNominalPpm, false};
    // A measurement level with the line or ahead of it is taken over at once, as a jump forward.
    if (extrapolated > heard) {
        // Ahead of the server: slow down from where readers are instead of stepping back.
        const qint64 ahead = extrapolated - heard;
        const qint64 catchUpFrames = kCatchUpNs * kFrameRate / 1'000'000'000;
        line.frame = extrapolated;
        // Ahead by a tenth of catchUpFrames, the slope is 900'000 and the lead is gone after
        // kCatchUpNs. From half of catchUpFrames on, the slope stays at its floor and catching up
        // takes longer.
        line.slopePpm = std::max(kSlowestPpm, kNominalPpm - ahead * kNominalPpm / catchUpFrames);
    }
    m_last = line;
    store(line);
}

void StreamClock::runFree(qint64 cpuNs)
{
    // Starts at the frame the old line gives for cpuNs, so readers see no step.
    m_last = Line{frameAt(m_last, cpuNs), cpuNs, kNominalPpm, true};
    store(m_last);
}

void StreamClock::store(const Line &line)
{
    const quint32 sequence = m_sequence.load(std::memory_order_relaxed);
    // An odd count marks the fields as being written; the fence keeps their stores from showing
    // before it.
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_frame.store(line.frame, std::memory_order_relaxed);
    m_cpuNs.store(line.cpuNs, std::memory_order_relaxed);
    m_slopePpm.store(line.slopePpm, std::memory_order_relaxed);
    m_free.store(line.free, std::memory_order_relaxed);
    m_sequence.store(sequence + 2, std::memory_order_release);
}

StreamClock::Line StreamClock::load() const
{
    for (int attempt = 0;; ++attempt) {
        const quint32 before = m_sequence.load(std::memory_order_acquire);
        if (before % 2 == 0) {
            const Line line{
                m_frame.load(std::memory_order_relaxed), m_cpuNs.load(std::memory_order_relaxed),
                m_slopePpm.load(std::memory_order_relaxed), m_free.load(std::memory_order_relaxed)};
            std::atomic_thread_fence(std::memory_order_acquire);
            // A changed count means the fields may mix two lines, so they are read again.
            if (m_sequence.load(std::memory_order_relaxed) == before)
                return line;
        }
        // The writer never holds the line for more than a few stores, unless it was preempted
        // right there: then let it run.
        if (attempt >= kSpinsBeforeYield)
            std::this_thread::yield();
    }
}

qint64 StreamClock::read(qint64 cpuNs) const
{
    return frameAt(load(), cpuNs);
}
