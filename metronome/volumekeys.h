#pragma once

#include "soundservice.h"

#include <algorithm>

// The volume slider's coarse steps: Left and Right move it by 1000 before the slider's own step
// of 1, except near the ends.
namespace VolumeKeys {

inline constexpr int kMaximum = SoundService::kFullVolume;

enum class Key
{
    Left,
    Right,
    Other
};

inline int positionBeforeOwnStep(Key key, int position)
{
    if (key == Key::Left && position > 1000)
        position -= 1000;
    if (key == Key::Right && position < 65000)
        position = std::min(position + 1000, kMaximum);
    return position;
}

} // namespace VolumeKeys
