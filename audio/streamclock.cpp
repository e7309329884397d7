#include "streamclock.h"

#include <algorithm>
#include <chrono>

namespace {
constexpr qint64 kNominalPpm = 1'000'000;
constexpr qint64 kSlowestPpm = kNominalPpm / 2;
constexpr int kMaxReadAttempts = 1000;
} // namespace

qint64 StreamClock::cpuNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

qint64 StreamClock::frameAt(const Line &line, qint64 cpuNs)
{
    const qint64 elapsed = std::clamp<qint64>(cpuNs - line.cpuNs, 0, kMaxExtrapolationNs);
    // elapsed × rate × slope fits in a double exactly enough (well under a frame).
    const double frames = static_cast<double>(elapsed) * kFrameRate / 1e9 *
                          static_cast<double>(line.slopePpm) / kNominalPpm;
    return line.frame + static_cast<qint64>(frames);
}

void StreamClock::publish(quint64 epoch, qint64 heard, qint64 cpuNs)
{
    Line line{epoch, heard, cpuNs, kNominalPpm};
    if (m_last.epoch == epoch && epoch != 0) {
        const qint64 extrapolated = frameAt(m_last, cpuNs);
        if (extrapolated > heard) {
            // Ahead of the server: slow down from where readers are instead of stepping back.
            const qint64 ahead = extrapolated - heard;
            const qint64 catchUpFrames = kCatchUpNs * kFrameRate / 1'000'000'000;
            line.frame = extrapolated;
            line.slopePpm =
                std::max(kSlowestPpm, kNominalPpm - ahead * kNominalPpm / catchUpFrames);
        }
    }
    m_last = line;
    store(line);
}

void StreamClock::clear()
{
    m_last = Line{};
    store(m_last);
}

void StreamClock::store(const Line &line)
{
    const quint32 sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_epoch.store(line.epoch, std::memory_order_relaxed);
    m_frame.store(line.frame, std::memory_order_relaxed);
    m_cpuNs.store(line.cpuNs, std::memory_order_relaxed);
    m_slopePpm.store(line.slopePpm, std::memory_order_relaxed);
    m_sequence.store(sequence + 2, std::memory_order_release);
}

std::optional<StreamClock::Line> StreamClock::load() const
{
    for (int attempt = 0; attempt < kMaxReadAttempts; ++attempt) {
        const quint32 before = m_sequence.load(std::memory_order_acquire);
        if (before % 2 != 0)
            continue;
        Line line{m_epoch.load(std::memory_order_relaxed), m_frame.load(std::memory_order_relaxed),
                  m_cpuNs.load(std::memory_order_relaxed),
                  m_slopePpm.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_sequence.load(std::memory_order_relaxed) == before)
            return line;
    }
    return std::nullopt; // the writer was stopped mid-way: rather no reading than a wait
}

std::optional<ClockReading> StreamClock::read(qint64 cpuNs) const
{
    const auto line = load();
    if (!line || line->epoch == 0)
        return std::nullopt;
    return ClockReading{line->epoch, frameAt(*line, cpuNs)};
}
