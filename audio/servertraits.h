#pragma once

#include "audio/sound.h"
#include "metronome/mediaclock.h"

#include <pulse/def.h>
#include <pulse/introspect.h>
#include <pulse/sample.h>

// What of the sound server and its sink the stream depends on, and every figure the program tunes
// to them: the queue it asks for, how far ahead the server mixes, and the least of what it has
// taken that a rewrite cannot change (ServerTiming measures the rest while playing). Retuning for
// another server touches this part alone.
struct ServerTraits
{
    bool onPipeWire = false;
    // Whether the sink the stream plays to takes back what it has mixed when the stream is
    // rewritten (false until its description is known, and always on PipeWire).
    bool sinkRewinds = false;

    // Whether a PulseAudio sink so described rewinds for a rewrite: the null sink and a sound
    // card's sink that schedules by timer do. A network sink (a tunnel, AirPlay), Bluetooth, a
    // pipe, a combination of sinks and any sink this does not know keep what they took.
    static bool rewinds(const pa_sink_info &sink);

    // The stream's queue: two seconds of sound ahead, so that a stall of the whole program
    // shorter than a second loses nothing.
    static constexpr qint64 kQueueFrames = 2 * kFrameRate;

    // How far ahead the server itself mixes from the queue: long where the sink rewinds, so that
    // it can sleep; short where it does not, since what it has mixed can no longer change.
    qint64 askedSinkLatencyFrames() const;
    // The least the server has taken from the queue before it is heard, whatever it says.
    qint64 leastTakenFrames() const;
    // Whether the server takes a rewrite of what it has mixed already, rewinding its sink
    // (PulseAudio on such a sink). Otherwise a write behind what it has taken changes nothing
    // heard (and on PipeWire costs the stream a block of silence): only what lies past what it
    // has taken is rewritten, in its place in the queue.
    bool rewindsSink() const { return !onPipeWire && sinkRewinds; }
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
