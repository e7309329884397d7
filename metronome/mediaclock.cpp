#include "mediaclock.h"

#include <chrono>

ClockReading SteadyClock::now() const
{
    using namespace std::chrono;
    const auto sinceBoot = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
    // 128-bit-free conversion: split seconds and the rest so that nothing overflows.
    const qint64 ns = sinceBoot.count();
    const qint64 seconds = ns / 1'000'000'000;
    const qint64 rest = ns % 1'000'000'000;
    return {kEpoch, seconds * kFrameRate + rest * kFrameRate / 1'000'000'000};
}
