#pragma once

#include "audio/latestvalue.h"
#include "audio/schedulerenderer.h"
#include "audio/streamclock.h"

#include <QByteArray>

#include <pulse/mainloop-api.h>

#include <atomic>
#include <optional>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_server_info;
struct pa_sink_info;

// What the owner asks the audio thread to play from now on.
struct PlayRequest
{
    BeatSchedule schedule;
    SoundSet sounds{};
    quint64 sequence = 0;
};

// The connection to the sound server and its one playback stream, kept on libpulse's own thread:
// connects in the background, retries when the server is missing, hung or restarted, and plays
// the latest beat schedule.
//
// The beats are rendered about two seconds ahead into the server's buffer, so the program wakes
// rarely and a stall of the program loses nothing. A new schedule rewrites the part not heard yet
// from the first frame where the two differ. Once the beat is stopped and its last sound has been
// heard, the stream is corked: at rest neither the program nor the server does anything.
//
// The owner thread talks to it only through a latest-value mailbox, an eventfd and atomics, so no
// call from the owner ever waits on the server or on this thread.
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
    // Owner thread: libpulse's thread runs.
    bool isRunning() const { return m_loop != nullptr; }

    const StreamClock &clock() const { return m_clock; }

    // Owner thread: plays `request` from now on. Its sounds must stay alive until
    // sequenceInUse() has passed its sequence.
    void post(const PlayRequest &request);
    // The sequence of the request being played: every older one is done with.
    quint64 sequenceInUse() const { return m_sequenceInUse.load(std::memory_order_acquire); }

    void setVolume(quint16 level);
    quint16 volume() const { return static_cast<quint16>(m_volume.load()); }
    // How far ahead of the frame being heard a new schedule can still change what is heard.
    qint64 commitLead() const { return m_commitLead.load(std::memory_order_relaxed); }

    bool streamReady() const { return m_streamReady.load(std::memory_order_acquire); }
    // The stream is corked: nothing plays and the server has nothing to do for us.
    bool isCorked() const { return m_corkedFlag.load(std::memory_order_acquire); }
    // Frames written but not yet heard, as last measured: the output's latency.
    qint64 queuedFrames() const { return m_queuedFrames.load(std::memory_order_relaxed); }
    // Times the server ran out of our data (each is an audible gap).
    quint64 underruns() const { return m_underruns.load(std::memory_order_relaxed); }
    // Times the unplayed part of the buffer was rewritten for a new schedule.
    quint64 rewrites() const { return m_rewrites.load(std::memory_order_relaxed); }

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
        NotAnswering,
        NotPlaying
    };
    enum class Format
    {
        Float32,
        Signed16,
        Signed32
    };

    static void onTimer(pa_mainloop_api *api, pa_time_event *event, const struct timeval *,
                        void *self);
    static void onWake(pa_mainloop_api *api, pa_io_event *event, int fd, pa_io_event_flags flags,
                       void *self);
    static void onContextState(pa_context *context, void *self);
    static void onServerInfo(pa_context *context, const pa_server_info *info, void *self);
    static void onSinkInfo(pa_context *context, const pa_sink_info *info, int last, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onWrite(pa_stream *stream, size_t bytes, void *self);
    static void onUnderflow(pa_stream *stream, void *self);
    static void onTiming(pa_stream *stream, int success, void *self);

    void housekeep();
    void rearmTimer();
    void connect();
    void createStream();
    void teardown();
    void takeRequest();
    void beginPlaying(bool flush);
    void corkWhenSilent();
    void fill(size_t bytes);
    void rewriteFrom(qint64 frame);
    // Where written frames go: after those written last, `at` frames back from there, or at the
    // stream's frame `at`.
    enum class Placement
    {
        After,
        Back,
        At
    };
    void writeFrames(qint64 from, qint64 frames, Placement placement, qint64 at = 0);
    void render(void *out, qint64 from, qint64 frames);
    std::optional<qint64> measuredLatency() const;
    void requestTiming();
    void timingArrived();
    void applyVolume();
    // Notes a change of the server's state, written to the log on the application's thread.
    void report(Report state);
    static void logReport(Report state, bool first);
    int bytesPerFrame() const;

    const QByteArray m_applicationName;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;
    pa_time_event *m_timer = nullptr;
    pa_io_event *m_wakeEvent = nullptr;
    int m_wakeFd = -1;

    // libpulse's thread only.
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    Link m_link = Link::Waiting;
    bool m_failed = false;
    bool m_priorityRaised = false;
    bool m_onPipeWire = false;
    bool m_streamCreated = false;
    Format m_format = Format::Float32;
    qint64 m_retryAtNs = 0;
    qint64 m_connectStartedNs = 0;
    qint64 m_corkAtNs = 0; // when the last sound will have been heard; 0: no cork due
    bool m_corked = true;
    bool m_synced = false; // the stream's timing has been matched to the timeline since it started
    qint64 m_uncorkedAtNs = 0;
    qint64 m_timingRetryAtNs = 0; // 0: none due
    bool m_timingPending = false;
    bool m_timingStale = false; // the pending timing predates a flush
    qint64 m_timingAskedNs = 0;
    qint64 m_written = 0; // timeline frame of the next frame written
    qint64 m_sinkLatencyFrames = 0;
    ScheduleRenderer m_renderer;
    std::vector<float> m_scratch; // for streams in an integer format
    Report m_reported = Report::None;

    LatestValue<PlayRequest> m_requests;
    StreamClock m_clock;
    std::atomic<quint64> m_sequenceInUse{0};
    std::atomic<bool> m_streamReady{false};
    std::atomic<bool> m_corkedFlag{true};
    std::atomic<quint32> m_volume{65535};
    std::atomic<bool> m_volumeDirty{false};
    std::atomic<qint64> m_commitLead{0};
    std::atomic<qint64> m_queuedFrames{0};
    std::atomic<quint64> m_underruns{0};
    std::atomic<quint64> m_rewrites{0};
};
