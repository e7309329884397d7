#pragma once

#include "audio/sound.h"

// A sound whose every frame tells where it came from: frame i of sound `id` holds
// id * 100000 + i + 1, so any frame rendered out of place shows.
inline Sound markedSound(int id, qint64 frames)
{
    Sound sound;
    for (qint64 i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(id * 100000 + i + 1);
        sound.samples.push_back(value);
    }
    return sound;
}
