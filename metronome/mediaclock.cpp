#include "mediaclock.h"

#include <chrono>

qint64 SteadyClock::now() const
{
    using namespace std::chrono;
    const qint64 ns = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    // Seconds and the rest apart, so that nothing overflows.
    return ns / 1'000'000'000 * kFrameRate + ns % 1'000'000'000 * kFrameRate / 1'000'000'000;
}
