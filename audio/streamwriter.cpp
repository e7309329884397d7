#include "streamwriter.h"

#include <pulse/stream.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr int kChannels = Sound::kChannels;
// The stream's queue: two seconds of sound ahead, refilled when the server has played the queue
// less its own latency halved (about every 0.75 s on PulseAudio, 1 s on PipeWire), so that a stall
// of the whole program shorter than a second loses nothing.
constexpr qint64 kBufferFrames = 2 * kFrameRate;
// How far ahead the server itself mixes from the queue. Small on PipeWire, which cannot take back
// what its graph has mixed. PulseAudio rewinds its sink for data we rewrite, so there a long sink
// latency lets the server sleep (a sound card's sink wakes about twice a second for us).
constexpr qint64 kPulseSinkLatencyFrames = 500 * kFramesPerMs;
constexpr qint64 kPipeWireSinkLatencyFrames = 20 * kFramesPerMs;
// What the server has taken from the queue before it is heard, which a rewrite cannot change:
// PulseAudio rewinds its sink for a rewrite but not what the sound card (or a null sink's render
// ahead) already holds; PipeWire's graph takes some 20 to 36 ms with the latency we ask for.
constexpr qint64 kPulseTakenFrames = 3 * kFramesPerMs;
constexpr qint64 kPipeWireTakenFrames = 30 * kFramesPerMs;
// How far ahead of what is heard a change is made, so that the sound thread can still make it
// there: its wake-up and one round trip on PulseAudio, which rewinds its sink for a rewrite; on
// PipeWire, the same on top of what its graph has taken.
constexpr qint64 kPulseCommitLeadFrames = 5 * kFramesPerMs;
constexpr qint64 kPipeWireCommitLeadFrames = kPipeWireTakenFrames + 5 * kFramesPerMs;
constexpr qint64 kScratchFrames = 4096;

template<typename Sample> void convert(const float *in, Sample *out, qint64 samples)
{
    constexpr double kFull = static_cast<double>(std::numeric_limits<Sample>::max());
    for (qint64 i = 0; i < samples; ++i) {
        const double value = std::clamp(static_cast<double>(in[i]), -1.0, 1.0) * kFull;
        out[i] = static_cast<Sample>(std::lround(value));
    }
}

} // namespace

void *PulseStreamQueue::beginWrite(std::size_t &bytes)
{
    void *data = nullptr;
    return pa_stream_begin_write(m_stream, &data, &bytes) < 0 ? nullptr : data;
}

void PulseStreamQueue::cancelWrite()
{
    pa_stream_cancel_write(m_stream);
}

bool PulseStreamQueue::write(const void *data, std::size_t bytes, std::int64_t offset,
                             bool absolute)
{
    return pa_stream_write(m_stream, data, bytes, nullptr, offset,
                           absolute ? PA_SEEK_ABSOLUTE : PA_SEEK_RELATIVE) >= 0;
}

std::optional<std::int64_t> PulseStreamQueue::writeIndex() const
{
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    if (timing == nullptr || timing->write_index_corrupt != 0)
        return std::nullopt;
    return timing->write_index;
}

StreamWriter::StreamWriter(ScheduleRenderer &renderer)
    : m_renderer(renderer)
    , m_scratch(static_cast<std::size_t>(kScratchFrames * kChannels))
{}

qint64 StreamWriter::sinkLatencyFrames(const ServerTraits &server)
{
    return server.onPipeWire ? kPipeWireSinkLatencyFrames : kPulseSinkLatencyFrames;
}

qint64 StreamWriter::commitLeadFrames(const ServerTraits &server)
{
    return server.onPipeWire ? kPipeWireCommitLeadFrames : kPulseCommitLeadFrames;
}

pa_sample_spec StreamWriter::sampleSpec(SampleFormat format)
{
    static constexpr pa_sample_format_t kFormats[] = {PA_SAMPLE_FLOAT32NE, PA_SAMPLE_S16NE,
                                                      PA_SAMPLE_S32NE};
    return {kFormats[static_cast<int>(format)], kFrameRate, kChannels};
}

pa_buffer_attr StreamWriter::bufferAttributes(const ServerTraits &server)
{
    // Without latency adjustment the server mixes tlength − 2 × minreq ahead of what is heard and
    // asks for more whenever minreq is missing: a sink latency of our choosing, a long queue, and
    // a refill about twice a second.
    const qint64 frameBytes = bytesPerFrame(server.format);
    const auto bytes = [frameBytes](qint64 frames) {
        return static_cast<uint32_t>(frames * frameBytes);
    };
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = bytes(kBufferFrames);
    buffer.minreq = bytes((kBufferFrames - sinkLatencyFrames(server)) / 2);
    // Never wait to start: after an underrun the server plays on, so the data we write later
    // still lands on its own frame and the clock keeps counting.
    buffer.prebuf = 0;
    buffer.fragsize = static_cast<uint32_t>(-1);
    return buffer;
}

void StreamWriter::attach(StreamQueue *queue, const ServerTraits &server)
{
    m_queue = queue;
    m_server = server;
}

void StreamWriter::detach()
{
    m_queue = nullptr;
}

int StreamWriter::bytesPerFrame(SampleFormat format)
{
    return kChannels * (format == SampleFormat::Signed16 ? 2 : 4);
}

int StreamWriter::bytesPerFrame() const
{
    return bytesPerFrame(m_server.format);
}

qint64 StreamWriter::fill(std::size_t bytes, qint64 heard)
{
    // Never much more than the queue and the sink's latency ahead of what is heard, whatever the
    // server asks for (after a flush it asks for a whole queue, though it gets one at once).
    const qint64 ahead = heard + kBufferFrames * 3 / 2 - m_written;
    const qint64 frames = std::min(static_cast<qint64>(bytes) / bytesPerFrame(), ahead);
    if (frames <= 0)
        return 0;
    const qint64 done = write(m_written, frames, Placement::After);
    m_written += done;
    return done;
}

qint64 StreamWriter::firstChangeable(qint64 heard) const
{
    return heard + (m_server.onPipeWire ? kPipeWireTakenFrames : kPulseTakenFrames);
}

qint64 StreamWriter::rewriteFrom(qint64 frame, qint64 heard)
{
    // The renderer starts again from its schedule's last beat, then on to `frame`.
    m_renderer.restart();
    // PulseAudio takes the rewrite whatever it has mixed of it already: it rewinds its sink.
    // PipeWire's server has taken some tens of milliseconds from the queue before they are heard,
    // and a write behind what it has taken (or a seek back there) costs the stream a block of
    // silence. So there the queue is rewritten at its place, and only past what it may have taken.
    const qint64 start = m_server.onPipeWire ? std::max(frame, firstChangeable(heard)) : frame;
    if (start >= m_written)
        return 0;
    const qint64 frames = m_written - start;
    qint64 done = 0;
    const std::optional<std::int64_t> index =
        m_server.onPipeWire ? m_queue->writeIndex() : std::nullopt;
    if (index) {
        const qint64 indexZero = m_written - *index / bytesPerFrame();
        done = write(start, frames, Placement::At, start - indexZero);
    } else {
        // From where the queue ends (on PipeWire, when its place is not known just now).
        done = write(start, frames, Placement::Back, frames);
    }
    // The server's queue now ends where the last piece it took ended: what was queued after that
    // is gone, and the next write follows from there.
    if (done > 0 && done < frames)
        m_written = start + done;
    return done;
}

qint64 StreamWriter::write(qint64 from, qint64 frames, Placement placement, qint64 at)
{
    const int frameBytes = bytesPerFrame();
    qint64 done = 0;
    while (done < frames && m_queue != nullptr) {
        auto size = static_cast<std::size_t>((frames - done) * frameBytes);
        void *data = m_queue->beginWrite(size);
        if (data == nullptr)
            break;
        const qint64 count =
            std::min<qint64>(static_cast<qint64>(size) / frameBytes, frames - done);
        if (count <= 0) {
            m_queue->cancelWrite();
            break;
        }
        render(data, from + done, count);
        // Where the first piece goes; the rest follows it.
        std::int64_t offset = 0;
        if (done == 0 && placement == Placement::Back)
            offset = -at * frameBytes;
        if (done == 0 && placement == Placement::At)
            offset = at * frameBytes;
        if (!m_queue->write(data, static_cast<std::size_t>(count * frameBytes), offset,
                            done == 0 && placement == Placement::At)) {
            // Rendered but not taken: the next render starts from here again, behind where this
            // one ended, which the renderer must be told.
            m_renderer.restart();
            break;
        }
        done += count;
    }
    return done;
}

void StreamWriter::render(void *out, qint64 from, qint64 frames)
{
    if (!m_placed) {
        std::memset(out, 0, static_cast<std::size_t>(frames * bytesPerFrame()));
        return;
    }
    if (m_server.format == SampleFormat::Float32) {
        m_renderer.render(static_cast<float *>(out), from, frames);
        return;
    }
    for (qint64 done = 0; done < frames;) {
        const qint64 count = std::min(kScratchFrames, frames - done);
        m_renderer.render(m_scratch.data(), from + done, count);
        const qint64 offset = done * kChannels;
        if (m_server.format == SampleFormat::Signed16)
            convert(m_scratch.data(), static_cast<int16_t *>(out) + offset, count * kChannels);
        else
            convert(m_scratch.data(), static_cast<int32_t *>(out) + offset, count * kChannels);
        done += count;
    }
}
