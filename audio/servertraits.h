#pragma once

#include "audio/sound.h"
#include "metronome/mediaclock.h"

#include <pulse/def.h>
#include <pulse/sample.h>

// What of the sound server the stream depends on, and every figure the program tunes to each
// server: the queue it asks for, how far ahead the server mixes and what it has taken that a
// rewrite cannot change, and so how far ahead of the ear a change is made. Retuning for another
// server touches this part alone.
struct ServerTraits
{
    bool onPipeWire = false;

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
    // Whether the server takes a rewrite of what it has mixed already, rewinding its sink
    // (PulseAudio). Otherwise (PipeWire) a write behind what it has taken, or a seek back there,
    // costs the stream a block of silence: only what lies past takenFrames() is rewritten, in
    // its place in the queue.
    bool rewindsSink() const { return !onPipeWire; }
    // The most the writer queues ahead of what is heard, whatever the server asks for: after a
    // flush it asks for a whole queue, though it gets one at once.
    static constexpr qint64 kMostAheadFrames = kQueueFrames * 3 / 2;

    // The sounds' own 16-bit mono samples, whatever the sink takes: they hold every sample the
    // program makes (the volume is the stream's, applied by the server); the server converts
    // them to its sink's format and spreads the stream to every speaker.
    static pa_sample_spec sampleSpec();
    static constexpr int bytesPerFrame()
    {
        return Sound::kChannels * static_cast<int>(sizeof(Sound::Sample));
    }
    // The queue asked of the server.
    pa_buffer_attr bufferAttributes() const;
};
