#pragma once

#include "audio/sound.h"
#include "metronome/mediaclock.h"

#include <pulse/def.h>
#include <pulse/sample.h>

// The sample format of the stream. 16 bits hold every sample the program makes (the volume is
// the stream's, applied by the server), at a quarter of the memory of the mix's float stereo;
// the server converts it to its sink's format and spreads it to every speaker.
enum class SampleFormat
{
    Signed16,
    Float32
};

// What of the sound server the stream depends on, and every figure the program tunes to each
// server: the queue it asks for, how far ahead the server mixes and what it has taken that a
// rewrite cannot change, and so how far ahead of the ear a change is made. Retuning for another
// server touches this part alone.
struct ServerTraits
{
    bool onPipeWire = false;
    SampleFormat format = SampleFormat::Signed16;

    // The stream's queue: two seconds of sound ahead, so that a stall of the whole program
    // shorter than a second loses nothing.
    static constexpr qint64 kQueueFrames = 2 * kFrameRate;

    // How far ahead the server itself mixes from the queue.
    qint64 sinkLatencyFrames() const;
    // What the server has taken from the queue before it is heard: a rewrite cannot change it.
    qint64 takenFrames() const;
    // How far ahead of what is heard a change is made, so that the sound thread can still make
    // it there.
    qint64 commitLeadFrames() const;

    pa_sample_spec sampleSpec() const;
    int bytesPerFrame() const;
    // The queue asked of the server.
    pa_buffer_attr bufferAttributes() const;
};
