#pragma once

#include <QtGlobal>

#include <atomic>

// The program's timeline: the frame being heard now. While a stream plays, the audio thread
// publishes the frame being heard a few times a second and readers extrapolate with the CPU clock
// in between; the writer bends the line's slope instead of stepping back, so readings never go
// backwards yet follow the sound server's clock in the long run. While nothing plays (no server,
// or the stream is corked) the timeline runs on at the CPU's pace from where it was, so a
// timeline frame always stands for a moment. Lock-free (a sequence lock): no reader ever blocks.
class StreamClock
{
public:
    // How long readers of a playing stream extrapolate without news (a stopped server): then the
    // clock waits for it.
    static constexpr qint64 kMaxExtrapolationNs = 2'000'000'000;
    // A reading ahead of the server is absorbed over about this time.
    static constexpr qint64 kCatchUpNs = 500'000'000;

    // Runs free from the CPU clock's reading in frames.
    StreamClock();
    // Runs free from `frame` at CPU time `cpuNs`.
    StreamClock(qint64 frame, qint64 cpuNs);
    Q_DISABLE_COPY(StreamClock)

    static qint64 cpuNanoseconds();

    // Writer (one thread): frame `heard` is being heard at CPU time `cpuNs`.
    void publish(qint64 heard, qint64 cpuNs);
    // Writer: nothing plays from `cpuNs` on; the timeline runs on at the CPU's pace.
    void runFree(qint64 cpuNs);

    // Any thread.
    qint64 read(qint64 cpuNs) const;

private:
    struct Line
    {
        qint64 frame = 0;
        qint64 cpuNs = 0;
        qint64 slopePpm = 0; // frames per CPU second, in millionths of kFrameRate
        bool free = true;    // extrapolated without limit
    };

    static qint64 frameAt(const Line &line, qint64 cpuNs);
    void store(const Line &line);
    Line load() const;

    std::atomic<quint32> m_sequence{0};
    std::atomic<qint64> m_frame{0};
    std::atomic<qint64> m_cpuNs{0};
    std::atomic<qint64> m_slopePpm{0};
    std::atomic<bool> m_free{true};
    Line m_last; // writer's copy
};
