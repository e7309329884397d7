#pragma once

#include "audio/servertraits.h"
#include "audio/soundidentity.h"
#include "audio/streamqueue.h"

#include <QByteArray>

#include <pulse/context.h>
#include <pulse/stream.h>

#include <optional>

// The program's one playback stream on the server: made with its name and role, its sample format
// and the queue the writer wants, started corked, and closed again. libpulse's
// calls about it go to a listener; everything runs on libpulse's thread.
class PlaybackStream
{
public:
    class Listener
    {
    public:
        virtual void streamReady() = 0;
        virtual void streamFailed() = 0;
        virtual void streamWants(std::size_t bytes) = 0;
        virtual void streamRanDry() = 0;
        // The sink was suspended (an output that went away) or resumed.
        virtual void streamSuspended(bool suspended) = 0;
        // The sink the stream plays to, once the stream is ready and again whenever it moves
        // to another (headphones plugged in): whether it rewinds (ServerTraits::rewinds), and
        // the latency it says it has.
        virtual void streamSinkDescribed(bool rewinds, qint64 latencyFrames) = 0;

    protected:
        ~Listener() = default;
    };

    explicit PlaybackStream(Listener &listener)
        : m_listener(listener)
    {}
    ~PlaybackStream() { close(); }
    PlaybackStream(const PlaybackStream &) = delete;
    PlaybackStream &operator=(const PlaybackStream &) = delete;

    // Asks the server for the stream; false when it could not even be asked.
    bool open(pa_context *context, const ServerTraits &server, const SoundIdentity &identity,
              const pa_cvolume &volume);
    void close();

    pa_stream *get() const { return m_stream; }
    // Where the writer writes; null while there is no stream.
    StreamQueue *queue() { return m_queue ? &*m_queue : nullptr; }
    void setCorked(bool corked);
    // Asks the server for another queue (a sink latency of another length).
    void setBufferAttributes(const pa_buffer_attr &buffer);
    // Drops what is queued.
    void flush();
    // What the server has asked for and not been given yet.
    std::size_t writableBytes() const;

private:
    static void onState(pa_stream *stream, void *self);
    static void onWrite(pa_stream *stream, size_t bytes, void *self);
    static void onUnderflow(pa_stream *stream, void *self);
    static void onSuspended(pa_stream *stream, void *self);
    static void onMoved(pa_stream *stream, void *self);
    static void onSinkInfo(pa_context *context, const pa_sink_info *info, int eol, void *self);
    void describeSink();

    Listener &m_listener;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_operation *m_sinkQuery = nullptr;
    std::optional<PulseStreamQueue> m_queue;
};
