#pragma once

#include "metronome/mediaclock.h"

#include <QtGlobal>

#include <atomic>
#include <optional>

// The position of the frame being heard, published by the audio thread a few times per buffer and
// read by any thread in between. Readers extrapolate with the CPU clock; the writer bends the
// line's slope instead of stepping back, so readings never go backwards within an epoch yet follow
// the sound server's clock in the long run. Lock-free (a sequence lock): no reader ever blocks.
class StreamClock
{
public:
    // How long readers keep extrapolating without news (a stopped server): then the clock waits.
    static constexpr qint64 kMaxExtrapolationNs = 250'000'000;
    // A reading ahead of the server is absorbed over about this time.
    static constexpr qint64 kCatchUpNs = 500'000'000;

    StreamClock() = default;
    Q_DISABLE_COPY(StreamClock)

    static qint64 cpuNanoseconds();

    // Writer (one thread): frame `heard` of `epoch` is being heard at CPU time `cpuNs`.
    void publish(quint64 epoch, qint64 heard, qint64 cpuNs);
    // Writer: no stream any more.
    void clear();

    // Any thread. std::nullopt when no stream is published.
    std::optional<ClockReading> read(qint64 cpuNs) const;

private:
    struct Line
    {
        quint64 epoch = 0;
        qint64 frame = 0;
        qint64 cpuNs = 0;
        qint64 slopePpm = 0; // frames per CPU second, in millionths of kFrameRate
    };

    static qint64 frameAt(const Line &line, qint64 cpuNs);
    void store(const Line &line);
    std::optional<Line> load() const;

    std::atomic<quint32> m_sequence{0};
    std::atomic<quint64> m_epoch{0};
    std::atomic<qint64> m_frame{0};
    std::atomic<qint64> m_cpuNs{0};
    std::atomic<qint64> m_slopePpm{0};
    Line m_last; // writer's copy
};
