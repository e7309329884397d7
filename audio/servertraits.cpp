#include "servertraits.h"

#include "audio/soundlayer.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {
// A sink that rewinds for data we rewrite lets the server sleep behind a long sink latency (a
// sound card's sink wakes about twice a second for us). One that cannot take back what it mixed
// (PipeWire's graph, a Bluetooth or network sink) is asked for a short one, which a sink of fixed
// latency ignores.
constexpr qint64 kRewindingSinkLatencyFrames = 500 * kFramesPerMs;
constexpr qint64 kSinkLatencyFrames = 20 * kFramesPerMs;
// PulseAudio rewinds its sink for a rewrite but not what the sound card (or a null sink's render
// ahead) already holds. PipeWire's server has read up to 8 ms past what its timing answer says is
// heard on a null sink's graph (bench/margins.sh, 0.3.65 and 1.4.2 alike); the rest is room for a
// sound card's graph, whose cycles this machine has none to measure.
constexpr qint64 kPulseTakenFrames = 3 * kFramesPerMs;
constexpr qint64 kPipeWireTakenFrames = 30 * kFramesPerMs;

bool endsWith(const char *text, const char *end)
{
    const std::size_t length = std::strlen(text);
    const std::size_t endLength = std::strlen(end);
    return length >= endLength && std::strcmp(text + length - endLength, end) == 0;
}
} // namespace

bool ServerTraits::rewinds(const pa_sink_info &sink)
{
    // A sound card's sink rewinds only when it schedules by timer, which is when its latency is
    // dynamic; the other sinks of PulseAudio that rewind pass it on from the sink under them,
    // which is not said here.
    if ((sink.flags & PA_SINK_DYNAMIC_LATENCY) == 0 || (sink.flags & PA_SINK_NETWORK) != 0 ||
        sink.driver == nullptr)
        return false;
    for (const char *driver : {"module-null-sink.c", "module-alsa-card.c", "module-alsa-sink.c"}) {
        if (endsWith(sink.driver, driver))
            return true;
    }
    return false;
}

qint64 ServerTraits::askedSinkLatencyFrames() const
{
    return rewindsSink() ? kRewindingSinkLatencyFrames : kSinkLatencyFrames;
}

qint64 ServerTraits::leastTakenFrames() const
{
    return onPipeWire ? kPipeWireTakenFrames : kPulseTakenFrames;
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
    buffer.minreq = bytes((kQueueFrames - askedSinkLatencyFrames()) / 2);
    // Never wait to start: after an underrun the server plays on, so the data we write later
    // still lands on its own frame and the clock keeps counting.
    buffer.prebuf = 0;
    buffer.fragsize = static_cast<uint32_t>(-1);
    return buffer;
}
