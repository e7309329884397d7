// The entry of the sound module: the one symbol it exports (see soundmodule.map).

#include "audio/desktopsound.h"
#include "audio/soundlayer.h"

extern "C" __attribute__((visibility("default"))) SoundLayer *metronome_sound_layer()
{
    return new DesktopSound;
}
