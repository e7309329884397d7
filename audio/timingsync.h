#pragma once

#include "audio/servercycle.h"
#include "audio/streamclock.h"

#include <pulse/stream.h>

#include <optional>

// Keeps the program's timeline on the sound card's clock. Asks the server for the stream's timing
// (once a second while playing; every few milliseconds while a stream just started has not begun
// to play, and for a few answers after it has, when asked to, which show how much the server
// reads at once) and turns each answer into the frame being heard, published to the StreamClock.
// The first answer after a start tells how much later or sooner the stream began than planned.
// Where the server answers with the figures of its last cycle (PipeWire), each answer is read
// back to the moment it was given. Runs on libpulse's thread.
class TimingSync
{
public:
    // What an answer meant.
    enum class Outcome
    {
        Ignored,       // corked, stale, or not readable
        NotYetPlaying, // asked again at retryAtNs()
        NeverPlayed,   // started too long ago and still not playing: the stream is no good
        Heard,         // the timeline follows the stream; shift() says how the queue moved
    };

    explicit TimingSync(StreamClock &clock);

    // `answersFromCycleStart`: the server answers with the figures of its graph's last cycle.
    void attach(pa_stream *stream, int bytesPerFrame, bool answersFromCycleStart);
    void detach();
    // The stream plays from now on (created playing, or uncorked): the next answer syncs anew.
    // Once it plays, `closeAnswers` more are asked for a few milliseconds apart.
    void started(qint64 nowNs, int closeAnswers = 0);
    // The stream was corked: answers say nothing of the timeline until it is started again.
    void stopped()
    {
        m_playing = false;
        m_closeAnswers = 0;
    }
    // A flush was asked: an answer already on its way describes a queue that is gone.
    void flushed() { m_stale = m_pending; }

    // Whether a reading is due: none since the start, or the last one a while ago.
    bool isDue(qint64 nowNs) const;
    // Asks the server for the stream's timing, unless an answer is on its way; `answered` is
    // called with `context` when it comes.
    void request(qint64 nowNs, pa_stream_success_cb_t answered, void *context);
    // The answer came: whether it is to be read (a stale one asks again at once).
    bool take(bool success, qint64 nowNs, pa_stream_success_cb_t answered, void *context);
    // Reads the answer taken; `written` is the timeline frame after the last one written.
    Outcome read(qint64 written, qint64 nowNs);

    // After Heard on a first reading: the frames the queue lands later than planned (to be
    // rewritten where they belong); 0 when it landed where planned.
    qint64 shift() const { return m_shift; }
    // After Heard: the frame being heard at the answer, and the server's read index in frames.
    qint64 heard() const { return m_heard; }
    qint64 readFrame() const { return m_readFrame; }
    // When to ask again, a few milliseconds after the last answer; 0 for none.
    qint64 retryAtNs() const { return m_retryAtNs; }
    void retryTaken() { m_retryAtNs = 0; }
    // Frames written but not heard yet, as last measured.
    qint64 queuedFrames() const { return m_queued; }
    // How far ahead the server mixes from the queue, as it last said.
    qint64 sinkLatencyFrames() const { return m_sinkLatency; }
    void setSinkLatencyFrames(qint64 frames) { m_sinkLatency = frames; }

private:
    struct Measured
    {
        qint64 queued = 0;   // frames written but not heard yet
        qint64 serverNs = 0; // when the server gave the answer, CPU time
    };
    Measured measure(const pa_timing_info &timing, qint64 nowNs) const;

    StreamClock &m_clock;
    pa_stream *m_stream = nullptr;
    int m_bytesPerFrame = 1;
    bool m_playing = false;
    bool m_synced = false; // matched to the timeline since the stream started
    bool m_pending = false;
    bool m_stale = false;
    qint64 m_askedNs = 0;
    qint64 m_startedNs = 0;
    qint64 m_retryAtNs = 0;
    qint64 m_queued = 0;
    qint64 m_sinkLatency = 0;
    qint64 m_shift = 0;
    qint64 m_heard = 0;
    qint64 m_readFrame = 0;
    int m_closeAnswers = 0;             // still to ask for a few milliseconds apart
    std::optional<ServerCycle> m_cycle; // where the answers come from the last cycle's start
};
