#pragma once

#include "metronome/mediaclock.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <vector>

// A decoded sound, ready to be copied straight into the output stream: mono 16-bit frames at
// kFrameRate, the stream's own format. A click is heard from the middle; the server spreads the
// stream to every speaker. 16 bits hold every sample we make: the volume is the stream's.
struct Sound
{
    using Sample = qint16;
    static constexpr int kChannels = 1;
    static constexpr double kFullScale = 32767.0;

    // A level in [-1, 1] (beyond it clipped; not a number is silence) as a sample.
    static Sample sampleOf(double level)
    {
        if (!std::isfinite(level))
            return 0;
        return static_cast<Sample>(std::lround(std::clamp(level, -1.0, 1.0) * kFullScale));
    }

    std::vector<Sample> samples;

    qint64 frameCount() const { return static_cast<qint64>(samples.size()) / kChannels; }
};
