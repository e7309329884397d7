#pragma once

#include <QtGlobal>

// Times on the program's timeline are counted in frames at this rate, whether or not a sound
// stream exists, so that a beat's time is also the exact frame its click starts on.
inline constexpr int kFrameRate = 48000;
inline constexpr qint64 kFramesPerMs = kFrameRate / 1000;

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
