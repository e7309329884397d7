#include "servertraits.h"

#include "audio/soundlayer.h"

#include <cstdint>
#include <type_traits>

namespace {
// Small on PipeWire, which cannot take back what its graph has mixed. PulseAudio rewinds its sink
// for data we rewrite, so there a long sink latency lets the server sleep (a sound card's sink
// wakes about twice a second for us).
constexpr qint64 kPulseSinkLatencyFrames = 500 * kFramesPerMs;
constexpr qint64 kPipeWireSinkLatencyFrames = 20 * kFramesPerMs;
// PulseAudio rewinds its sink for a rewrite but not what the sound card (or a null sink's render
// ahead) already holds. PipeWire's server has read up to 8 ms past what its timing answer says is
// heard on a null sink's graph (bench/margins.sh, 0.3.65 and 1.4.2 alike); the rest is room for a
// sound card's graph, whose cycles this machine has none to measure.
constexpr qint64 kPulseTakenFrames = 3 * kFramesPerMs;
constexpr qint64 kPipeWireTakenFrames = 30 * kFramesPerMs;
// The sound thread's wake-up and one round trip, on top of what the server has taken on PipeWire.
constexpr qint64 kHandOffFrames = SoundModule::kHandOffFrames;
} // namespace

qint64 ServerTraits::sinkLatencyFrames() const
{
    return onPipeWire ? kPipeWireSinkLatencyFrames : kPulseSinkLatencyFrames;
}

qint64 ServerTraits::takenFrames() const
{
    return onPipeWire ? kPipeWireTakenFrames : kPulseTakenFrames;
}

qint64 ServerTraits::commitLeadFrames() const
{
    // PulseAudio rewinds its sink for a rewrite, so there the hand-off alone.
    return onPipeWire ? kPipeWireTakenFrames + kHandOffFrames : kHandOffFrames;
}

pa_sample_spec ServerTraits::sampleSpec()
{
    static_assert(std::is_same_v<Sound::Sample, qint16>, "the queue holds the sounds' samples");
    return {PA_SAMPLE_S16NE, kFrameRate, Sound::kChannels};
}

pa_buffer_attr ServerTraits::bufferAttributes() const
{
    // Without latency adjustment the server mixes tlength − 2 × minreq ahead of what is heard and
    // asks for more whenever minreq is missing: a sink latency of our choosing, a long queue, and
    // a refill when the server has played the queue less its latency halved (about every 0.75 s
    // on PulseAudio, 1 s on PipeWire).
    const qint64 frameBytes = bytesPerFrame();
    const auto bytes = [frameBytes](qint64 frames) {
        return static_cast<uint32_t>(frames * frameBytes);
    };
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = bytes(kQueueFrames);
    buffer.minreq = bytes((kQueueFrames - sinkLatencyFrames()) / 2);
    // Never wait to start: after an underrun the server plays on, so the data we write later
    // still lands on its own frame and the clock keeps counting.
    buffer.prebuf = 0;
    buffer.fragsize = static_cast<uint32_t>(-1);
    return buffer;
}
