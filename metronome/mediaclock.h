#pragma once

#include <QtGlobal>

// Beat times are counted in audio frames at this rate, whether or not a sound stream exists, so
// that a beat's time is also the exact frame its click starts on.
inline constexpr int kFrameRate = 48000;

// A point on a clock's timeline. The epoch changes whenever the timeline's origin changes (for
// example a new sound stream after the sound server restarted); frames of different epochs cannot
// be compared.
struct ClockReading
{
    quint64 epoch = 0;
    qint64 frame = 0;

    friend bool operator==(const ClockReading &, const ClockReading &) = default;
};

// The clock the beat is kept on: "now" is the frame being heard at this moment.
// now() is cheap, thread-safe and never blocks.
class MediaClock
{
public:
    virtual ~MediaClock() = default;
    virtual ClockReading now() const = 0;
};

// The CPU's monotonic clock in frames, for when there is no sound stream to follow.
class SteadyClock final : public MediaClock
{
public:
    static constexpr quint64 kEpoch = 0;
    ClockReading now() const override;
};
