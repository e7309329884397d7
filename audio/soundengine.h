#pragma once

#include "audio/corkdecision.h"
#include "audio/latestvalue.h"
#include "audio/playbackstream.h"
#include "audio/schedulerenderer.h"
#include "audio/servertiming.h"
#include "audio/soundconnection.h"
#include "audio/soundreports.h"
#include "audio/soundthread.h"
#include "audio/streamclock.h"
#include "audio/streamvolume.h"
#include "audio/streamvolumewatch.h"
#include "audio/streamwriter.h"
#include "metronome/beatchange.h"

#include <QByteArray>

#include <pulse/stream.h>

#include <atomic>

// What the owner asks the audio thread to play from now on.
struct PlayRequest
{
    BeatChanges changes;
    SoundSet sounds{};
    quint64 sequence = 0;
};

// The sound server's one playback stream, kept on libpulse's own thread: the connection
// (SoundConnection) brings the server, the stream is created on it and plays the latest beat
// schedule through a StreamWriter, and ServerTiming reads what the server says about time: the
// timeline on the sound card's clock, and how far ahead a change can still be made.
//
// The beats are rendered about two seconds ahead into the server's buffer, so the program wakes
// rarely and a stall of the program loses nothing. A new schedule rewrites the part not heard yet
// from the first frame where the two differ. Whether the stream plays or is corked is decided in
// one place, again at every change of the connection, the stream or the schedule: it plays while
// the beat runs or its last sound rings, and is corked once that has been heard, so at rest
// neither the program nor the server does anything.
//
// A sink that is suspended while the beat plays (an output that went away, as a desktop does when
// headphones are pulled) keeps the beat's grid: the timeline runs on meanwhile, the beats due then
// are counted but not heard, and when the sink comes back the sound starts again on the grid.
//
// The owner thread talks to it only through a latest-value mailbox, eventfds and atomics, so no
// call from the owner ever waits on the server or on this thread, and this thread never locks
// or allocates on its way to the sound. It logs only the timing answers and the commit lead, and
// only when that record is asked for (QT_LOGGING_RULES="metronome.sound.debug=true", off by
// default).
class SoundEngine final : private SoundConnection::Listener,
                          private SoundThread::Handler,
                          private PlaybackStream::Listener,
                          private StreamVolumeWatch::Listener
{
public:
    SoundEngine();
    ~SoundEngine();
    Q_DISABLE_COPY(SoundEngine)

    // Starts libpulse's thread, which connects as `identity`; returns at once. False when the
    // thread could not start (errno tells why).
    bool start(const SoundIdentity &identity);
    // Closes the stream and stops the thread. Bounded in practice, but the caller runs it where a
    // stuck library cannot hold up the program.
    void shutdown();
    // Owner thread: libpulse's thread runs.
    bool isRunning() const { return m_thread.isRunning(); }

    const StreamClock &clock() const { return m_clock; }
    // What the sound thread has to tell the user, for the owner's thread to log.
    SoundReports &reports() { return m_reports; }

    // Owner thread: plays `request` from now on. Its sounds must stay alive until
    // sequenceInUse() has passed its sequence.
    void post(const PlayRequest &request);
    // The sequence of the request being played: every older one is done with.
    quint64 sequenceInUse() const { return m_sequenceInUse.load(std::memory_order_acquire); }
    // Owner thread: the plan as the sound thread last made the changes, if it made any since the
    // last call.
    std::optional<BeatConfirmation> takeConfirmation();

    void setVolume(quint16 level)
    {
        if (m_volume.set(level))
            m_thread.wake();
    }
    // Owner thread: the level our stream was given elsewhere (the desktop's mixer), if it was
    // since the last call; the reports' fd is readable when it was. It is the volume from now on.
    std::optional<quint16> takeVolumeHeard() { return m_volume.takeHeard(); }
    // How far ahead of the frame being heard a new schedule can still change what is heard.
    qint64 commitLead() const { return m_commitLead.load(std::memory_order_relaxed); }

    // For tests: the sound thread is kept from running, as on a very busy machine, until resumed.
    void holdThread() { m_thread.hold(); }
    void resumeThread() { m_thread.release(); }

    // For diagnostics and tests: the stream's state and what it has been through.
    struct Status
    {
        bool streamReady = false;
        bool corked = true;      // nothing plays and the server has nothing to do for us
        qint64 queuedFrames = 0; // written but not heard yet, as last measured
        quint64 underruns = 0;   // times the server ran out of our sound (each an audible gap)
        quint64 rewrites = 0;    // times the queue was rewritten for a new schedule
    };
    Status status() const;

private:
    static void onTiming(pa_stream *stream, int success, void *self);

    void connectionReady(const ServerTraits &server) override;
    void connectionFailed() override;
    void starting(pa_mainloop_api *api) override { m_connection.setApi(api); }
    void timerDue() override;
    void woken() override;
    void streamReady() override;
    void streamFailed() override { connectionFailed(); }
    void streamWants(std::size_t bytes) override;
    void streamRanDry() override;
    void streamSuspended(bool suspended) override;
    void streamSinkDescribed(bool rewinds, qint64 latencyFrames) override;
    void streamVolumeHeard(const pa_cvolume &volume) override;

    void rearmTimer();
    void createStream(const ServerTraits &server);
    void teardown();
    void takeRequest();
    // The one place the stream is told to play or to cork (decideCork), after every change;
    // beginPlaying and cork carry out its answers, and nothing else tells the stream either.
    void updateCork();
    void beginPlaying(qint64 nowNs);
    void cork(qint64 nowNs);
    void setTold(CorkInputs::Told told);
    void rewrite(qint64 frame, qint64 nowNs);
    void requestTiming(qint64 nowNs);
    void publishCommitLead();
    void publishSequenceInUse();
    // Hands the window the plan as made here.
    void publishConfirmation();
    // Whether the stream plays and its sound is not placed on the timeline yet: the window waits
    // with the beats meanwhile, as the first may still move to where it can be heard.
    void setPlacing(bool placing);
    // Lets go of a click held to its end once it is past recall.
    void releaseHeldVoice(qint64 nowNs);
    void timingArrived(qint64 nowNs);
    void report(SoundReport state);

    SoundIdentity m_identity; // set before the thread starts, then only read there
    SoundThread m_thread{*this};

    // libpulse's thread only.
    SoundConnection m_connection;
    PlaybackStream m_stream{*this};
    bool m_streamReady = false;
    bool m_failed = false; // torn down at the next housekeeping, outside libpulse's callbacks
    CorkInputs::Told m_told = CorkInputs::Told::Unknown; // what the stream was last told
    bool m_queueStale = false;                           // the sink slept: what is queued is late
    qint64 m_corkAtNs = 0;     // when the last sound will have been heard; 0: no cork due
    qint64 m_startedFrame = 0; // the timeline when the stream was last started
    std::optional<SoundReport> m_reported;
    ScheduleRenderer m_renderer;
    StreamClock m_clock;
    ServerTiming m_timing{m_clock};
    StreamWriter m_writer{m_renderer};

    BeatConfirmation m_applied;     // the changes as made here
    quint64 m_rendererSequence = 0; // the request whose sounds the renderer plays
    quint64 m_heldSequence = 0;     // the request whose sound the renderer's held click plays
    LatestValue<PlayRequest> m_requests;
    LatestValue<BeatConfirmation> m_confirmations;
    SoundReports m_reports;
    std::atomic<quint64> m_sequenceInUse{0};
    std::atomic<bool> m_streamReadyFlag{false};
    std::atomic<bool> m_corkedFlag{true};
    StreamVolume m_volume;
    StreamVolumeWatch m_volumeWatch{*this}; // libpulse's thread only
    std::atomic<qint64> m_commitLead{0};
    std::atomic<qint64> m_queuedFrames{0};
    std::atomic<quint64> m_underruns{0};
    std::atomic<quint64> m_rewrites{0};
};
