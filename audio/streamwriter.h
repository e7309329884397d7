#pragma once

#include "audio/schedulerenderer.h"

#include <pulse/def.h>

#include <cstdint>
#include <optional>
#include <vector>

struct pa_stream;

// The stream's queue on the server, as the writer uses it. An interface, so that a test can stand
// for a server that takes less than it is given.
class StreamQueue
{
public:
    virtual ~StreamQueue() = default;
    // Room for at most `bytes` (set to the room given); null when there is none.
    virtual void *beginWrite(std::size_t &bytes) = 0;
    virtual void cancelWrite() = 0;
    // Hands the room's first `bytes` to the server, placed `offset` bytes from where the last
    // write ended or, when `absolute`, from the stream's start. Whether it took them.
    virtual bool write(const void *data, std::size_t bytes, std::int64_t offset, bool absolute) = 0;
    // The stream's write index in bytes, as the server last told it, if it is known.
    virtual std::optional<std::int64_t> writeIndex() const = 0;
};

// The queue of a libpulse stream.
class PulseStreamQueue final : public StreamQueue
{
public:
    explicit PulseStreamQueue(pa_stream *stream)
        : m_stream(stream)
    {}
    void *beginWrite(std::size_t &bytes) override;
    void cancelWrite() override;
    bool write(const void *data, std::size_t bytes, std::int64_t offset, bool absolute) override;
    std::optional<std::int64_t> writeIndex() const override;

private:
    pa_stream *m_stream;
};

// The sample format of the stream: the sink's own, which spares the server a conversion.
enum class SampleFormat
{
    Float32,
    Signed16,
    Signed32
};

// What of the sound server the stream depends on.
struct ServerTraits
{
    bool onPipeWire = false;
    SampleFormat format = SampleFormat::Float32;
};

// Writes the beat's sound into the stream's queue, about two seconds ahead of what is heard, and
// rewrites the part not heard yet when the schedule changes, each server its own way. Every call
// says how many frames it actually wrote, and only those count as written. Runs on libpulse's
// thread: no lock, no allocation, no file, no log.
class StreamWriter
{
public:
    explicit StreamWriter(ScheduleRenderer &renderer);

    // The queue asked of the server, and how far ahead of the ear a rewrite still changes what is
    // heard, for this server.
    static pa_buffer_attr bufferAttributes(const ServerTraits &server);
    static qint64 sinkLatencyFrames(const ServerTraits &server);
    static qint64 commitLeadFrames(const ServerTraits &server);
    static pa_sample_spec sampleSpec(SampleFormat format);
    static int bytesPerFrame(SampleFormat format);

    void attach(StreamQueue *queue, const ServerTraits &server);
    void detach();
    int bytesPerFrame() const;

    // The timeline frame of the next frame to write.
    qint64 written() const { return m_written; }
    // The next frame written lands about on timeline frame `guess`, as far as can be told before
    // the server has played any of it. Silence is written until place() says where it landed, so
    // that a guess that is off is never heard.
    void startUnplaced(qint64 guess)
    {
        m_written = guess;
        m_placed = false;
    }
    // What was written since startUnplaced() lands `frames` later than guessed. It was silence:
    // the caller rewrites it.
    void place(qint64 frames)
    {
        m_written += frames;
        m_placed = true;
    }
    bool isPlaced() const { return m_placed; }

    // The server asks for `bytes`: writes what it asks, never much more than the queue ahead of
    // `heard`. Returns the frames written.
    qint64 fill(std::size_t bytes, qint64 heard);
    // The first frame a rewrite can still change while `heard` is being heard.
    qint64 firstChangeable(qint64 heard) const;
    // Rewrites what is queued from timeline frame `frame` on, as far as the server can still
    // change it (`heard` is the frame being heard). Returns the frames rewritten.
    qint64 rewriteFrom(qint64 frame, qint64 heard);

private:
    // Where written frames go: after those written last, `at` frames back from there, or at the
    // stream's frame `at`.
    enum class Placement
    {
        After,
        Back,
        At
    };
    qint64 write(qint64 from, qint64 frames, Placement placement, qint64 at = 0);
    void render(void *out, qint64 from, qint64 frames);

    ScheduleRenderer &m_renderer;
    StreamQueue *m_queue = nullptr;
    ServerTraits m_server;
    qint64 m_written = 0;
    bool m_placed = true;
    std::vector<float> m_scratch; // for streams in an integer format
};
