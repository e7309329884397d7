#pragma once

#include "audio/sound.h"

// A sound whose every frame tells where it came from: frame i of sound `id` (1 to 7, at most 4000
// frames long) holds the sample id * 4000 + i + 1, so any frame rendered out of place shows.
inline Sound markedSound(int id, qint64 frames)
{
    Sound sound;
    for (qint64 i = 0; i < frames; ++i)
        sound.samples.push_back(static_cast<Sound::Sample>(id * 4000 + i + 1));
    return sound;
}
