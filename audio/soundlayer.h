#pragma once

#include "audio/soundidentity.h"
#include "metronome/mediaclock.h"
#include "metronome/soundservice.h"

#include <optional>
#include <string>

// The sound layer as the program sees it: everything that needs the sound libraries (libpulse,
// libsndfile, libsamplerate, libcanberra) is built into a module of its own, which the program
// loads once its window is on the screen, so that its start waits for none of them.
class SoundLayer : public SoundService
{
public:
    // Opens the stream in the background as `identity` (the event sounds play as it too), and
    // decodes the beat sounds ahead of their first beat. Called once, before anything else.
    // Returns why there can be no sound at all, if so: the layer is then of no use.
    virtual std::optional<std::string> start(const SoundIdentity &identity) = 0;
};

namespace SoundModule {

// The module's file, in the program's folder.
inline constexpr char kFileName[] = "metronome-sound.so";
// Its one entry: `SoundLayer *metronome_sound_layer()`, a new layer the caller owns.
inline constexpr char kEntry[] = "metronome_sound_layer";
using Entry = SoundLayer *(*)();

// How far ahead of the ear a change takes effect before any server has been reached: the sound
// thread's hand-off.
inline constexpr qint64 kHandOffFrames = 5 * kFramesPerMs;

} // namespace SoundModule
