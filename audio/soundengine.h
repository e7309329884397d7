#pragma once

#include "audio/streamclock.h"
#include "audio/voicemixer.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <unordered_map>

struct pa_threaded_mainloop;
struct pa_mainloop_api;
struct pa_context;
struct pa_stream;
struct pa_time_event;

// The connection to the sound server and its one playback stream, kept alive on libpulse's own
// thread: connects in the background, retries when the server is missing, hung or restarted, and
// feeds the stream from the mixer. The owner thread talks to it only through the mixer's queues and
// atomics, so no call from the owner ever waits on the server.
class SoundEngine
{
public:
    explicit SoundEngine(const QByteArray &applicationName);
    ~SoundEngine();
    Q_DISABLE_COPY(SoundEngine)

    // Starts libpulse's thread; returns at once.
    void start();
    // Closes the stream and stops the thread. Bounded in practice, but the caller runs it where a
    // stuck library cannot hold up the program.
    void shutdown();

    const StreamClock &clock() const { return m_clock; }
    VoiceMixer &mixer() { return m_mixer; }
    bool acceptsSounds() const { return m_streamLive.load(std::memory_order_acquire); }
    bool streamReady() const { return m_streamReady.load(std::memory_order_acquire); }
    void setVolume(quint16 level);
    quint16 volume() const { return static_cast<quint16>(m_volume.load()); }
    // Frames written but not yet heard, as last measured: the output's latency.
    qint64 queuedFrames() const { return m_queuedFrames.load(std::memory_order_relaxed); }
    // Times the server ran out of our data (each is an audible gap and a late beat).
    quint64 underruns() const { return m_underruns.load(std::memory_order_relaxed); }

    // Owner thread: keeps `sound` alive while the mixer may read it; returns its token.
    quint64 hold(std::shared_ptr<const Sound> sound);
    void drop(quint64 token) { m_held.erase(token); }
    std::size_t heldCount() const { return m_held.size(); }
    // Owner thread: lets go of the sounds the mixer is done with (so none is freed on its thread).
    void releaseRetired();

private:
    enum class Link
    {
        Waiting,
        Connecting,
        Streaming
    };
    enum class Report
    {
        None,
        Running,
        Unavailable,
        NotAnswering
    };

    static void onTick(pa_mainloop_api *api, pa_time_event *event, const struct timeval *,
                       void *self);
    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onWrite(pa_stream *stream, size_t bytes, void *self);
    static void onUnderflow(pa_stream *stream, void *self);

    void housekeep();
    void connect();
    void createStream();
    void teardown();
    void fill(pa_stream *stream, size_t bytes);
    void publishClock(pa_stream *stream);
    void applyVolume();
    void report(Report state);

    const QByteArray m_applicationName;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;
    pa_time_event *m_tick = nullptr;

    // libpulse's thread only.
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    Link m_link = Link::Waiting;
    bool m_failed = false;
    bool m_priorityRaised = false;
    bool m_clockKnown = false; // the stream's clock has been published at least once
    qint64 m_retryAtNs = 0;
    qint64 m_connectStartedNs = 0;
    quint64 m_epochBase = 0;
    quint64 m_streamCount = 0;
    Report m_reported = Report::None;

    VoiceMixer m_mixer;
    StreamClock m_clock;
    std::atomic<bool> m_streamLive{false};
    std::atomic<bool> m_streamReady{false};
    std::atomic<quint32> m_volume{65535};
    std::atomic<bool> m_volumeDirty{false};
    std::atomic<qint64> m_queuedFrames{0};
    std::atomic<quint64> m_underruns{0};

    // Owner thread only.
    std::unordered_map<quint64, std::shared_ptr<const Sound>> m_held;
    quint64 m_nextToken = 0;
};
