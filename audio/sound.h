#pragma once

#include "metronome/mediaclock.h"

#include <QtGlobal>

#include <vector>

// A decoded sound, ready to be copied straight into the output stream: interleaved stereo float
// frames at kFrameRate.
struct Sound
{
    static constexpr int kChannels = 2;

    std::vector<float> samples;

    qint64 frameCount() const { return static_cast<qint64>(samples.size()) / kChannels; }
};
