#pragma once

#include <QtGlobal>

// Times on the program's timeline are counted in frames at this rate, whether or not a sound
// stream exists, so that a beat's time is also the exact frame its click starts on.
inline constexpr int kFrameRate = 48000;
inline constexpr qint64 kFramesPerMs = kFrameRate / 1000;

// How long `frames` last, in nanoseconds.
inline constexpr qint64 framesToNs(qint64 frames)
{
    return frames * 1'000'000'000 / kFrameRate;
}

// A timer's interval: a millisecond at least, as the platform's timers take it.
inline constexpr int timerIntervalMs(int milliseconds)
{
    return milliseconds < 1 ? 1 : milliseconds;
}

// How long to sleep until `frames` from now, in whole milliseconds rounded up: waking a little
// late costs nothing, waking early would only find nothing to do and sleep again.
inline constexpr int wakeDelayMs(qint64 frames)
{
    return static_cast<int>((frames < 0 ? 0 : frames + kFramesPerMs - 1) / kFramesPerMs);
}

// The timeline beats are kept on: now() is the frame being heard at this moment. It never goes
// back. now() is cheap, thread-safe and never blocks.
class MediaClock
{
public:
    virtual ~MediaClock() = default;
    virtual qint64 now() const = 0;
};

// The CPU's monotonic clock in frames.
class SteadyClock final : public MediaClock
{
public:
    qint64 now() const override;
};
