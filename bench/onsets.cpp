// onsets FILE [GAP]: the clicks of a benchmark's recording (raw float32 mono samples at 48 kHz) as
// bench/analyse.py and bench/soak.py count them, by the tests' own onset finder
// (tests/support/onsetfinder.h): a click starts where the signal first reaches 30 % of the
// recording's loudest sample after GAP frames (default 480, 10 ms) below that, which suits both
// programs' sounds and keeps the ringing inside one click from counting as another. Prints
// "peak P", then the onsets' frames, one a line. Reads the file twice (the peak, then the
// onsets), a part at a time, so that an hour's recording is never held whole.

#include "onsetfinder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t kChunk = 1 << 18; // samples read at a time
constexpr double kThresholdOfPeak = 0.3;
constexpr float kSilentPeak = 1e-3f; // below it the recording holds no click

// Calls `take(samples, count)` for each part of the file, in order; false if it cannot be read.
template<typename Take> bool readParts(const char *path, Take take)
{
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    std::vector<float> samples(kChunk);
    std::size_t count = 0;
    while ((count = std::fread(samples.data(), sizeof(float), kChunk, file)) > 0)
        take(samples.data(), count);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: onsets FILE [GAP]\n");
        return 2;
    }
    const std::int64_t gap = argc == 3 ? std::atoll(argv[2]) : 480;
    float peak = 0.0f;
    if (!readParts(argv[1], [&peak](const float *samples, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                peak = std::max(peak, std::fabs(samples[i]));
        })) {
        std::fprintf(stderr, "onsets: cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("peak %.9g\n", static_cast<double>(peak));
    if (peak < kSilentPeak)
        return 0;
    const double threshold = kThresholdOfPeak * static_cast<double>(peak);
    OnsetFinder finder({threshold, threshold, gap, true});
    if (!readParts(argv[1], [&finder](const float *samples, std::size_t count) {
            finder.feed(samples, count);
        }))
        return 1;
    for (const std::int64_t onset : finder.onsets())
        std::printf("%lld\n", static_cast<long long>(onset));
    return 0;
}
