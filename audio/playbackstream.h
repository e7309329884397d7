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
    // Drops what is queued.
    void flush();
    // What the server has asked for and not been given yet.
    std::size_t writableBytes() const;

private:
    static void onState(pa_stream *stream, void *self);
    static void onWrite(pa_stream *stream, size_t bytes, void *self);
    static void onUnderflow(pa_stream *stream, void *self);
    static void onSuspended(pa_stream *stream, void *self);

    Listener &m_listener;
    pa_stream *m_stream = nullptr;
    std::optional<PulseStreamQueue> m_queue;
};
