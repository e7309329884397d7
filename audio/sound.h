#pragma once

#include "metronome/mediaclock.h"

#include <QtGlobal>

#include <vector>

// A decoded sound, ready to be copied straight into the output stream: mono float frames at
// kFrameRate. A click is heard from the middle; the server spreads the stream to every speaker.
struct Sound
{
    static constexpr int kChannels = 1;

    std::vector<float> samples;

    qint64 frameCount() const { return static_cast<qint64>(samples.size()) / kChannels; }
};
