#pragma once

#include "audio/servercycle.h"
#include "audio/servertraits.h"
#include "audio/streamclock.h"

#include <pulse/stream.h>

#include <optional>

// What the sound server says about time. Each of its timing answers is read once, here, and
// tells:
// - the frame being heard at a moment, published to the StreamClock, the timeline every reader
//   uses; the first answer after a start also tells how much later or sooner the stream began
//   than planned;
// - how far ahead of that the server has taken the stream, so that a rewrite no longer changes
//   it, and so the commit lead;
// - on PipeWire, where its graph's cycles start (ServerCycle), since its answers give the figures
//   of the cycle's start.
// It asks for them too: once a second while playing; every millisecond while a stream that just
// started is not yet placed on the timeline; and, where the sink keeps what it took, 16 answers
// 10 ms apart after that, which show how much the server reads at once. Runs on libpulse's thread.
class ServerTiming
{
public:
    // What an answer meant.
    enum class Outcome
    {
        Ignored,      // corked, not readable, or its cycle not known for sure
        NotYetPlaced, // the stream does not play yet, or its timeline is not known: asked again
        NeverPlayed,  // started too long ago and still not playing: the stream is no good
        Heard,        // the timeline follows the stream; shift() says how the queue moved
    };

    // An answer as the server gave it, in frames.
    struct Answer
    {
        qint64 serverNs = 0;     // when it was given, CPU time
        qint64 readFrame = 0;    // the server's read index
        qint64 queuedFrames = 0; // written but not yet heard, as the figures stand
        qint64 sinkLatencyFrames = 0;
        bool playing = false;
    };

    explicit ServerTiming(StreamClock &clock);

    // A stream made anew or moved, on `server`: nothing measured yet.
    void attach(pa_stream *stream, const ServerTraits &server);
    void detach();
    const ServerTraits &server() const { return m_server; }
    // The stream's sink is described: whether it rewinds, and its own word on its latency.
    // Returns whether the stream is to ask for another queue (server().bufferAttributes()).
    bool sinkDescribed(bool rewinds, qint64 latencyFrames);

    // The stream plays from now on (uncorked): the next answers place it anew.
    void started(qint64 nowNs);
    // The stream was corked, or its sink slept: answers say nothing of the timeline until it is
    // started again.
    void stopped();
    // A flush was asked: an answer already on its way describes a queue that is gone.
    void flushed() { m_stale = m_pending; }

    // Whether a reading is due: none placed since the start, or the last one a while ago.
    bool isDue(qint64 nowNs) const;
    // Asks the server for the stream's timing, unless an answer is on its way; `answered` is
    // called with `context` when it comes.
    void request(qint64 nowNs, pa_stream_success_cb_t answered, void *context);
    // The answer came: whether it is to be read (a stale one asks again at once).
    bool take(bool success, qint64 nowNs, pa_stream_success_cb_t answered, void *context);
    // Reads the answer taken; `written` is the timeline frame after the last one written.
    Outcome read(qint64 written, qint64 nowNs);
    // Reads an answer (read() takes it from the stream).
    Outcome read(const Answer &answer, qint64 written, qint64 nowNs);

    // After Heard on a first reading: the frames the queue lands later than planned (to be
    // rewritten where they belong); 0 when it landed where planned.
    qint64 shift() const { return m_shift; }
    // After Heard: the frame being heard at the answer.
    qint64 heard() const { return m_heard; }
    // Frames written but not heard yet, as last measured.
    qint64 queuedFrames() const { return m_queued; }
    // When to ask again, soon after the last answer; 0 for none.
    qint64 retryAtNs() const { return m_retryAtNs; }
    void retryTaken() { m_retryAtNs = 0; }

    // Where the timeline will be when the server plays what is written next after a start, as
    // far as can be told before it has: `heard` and the sink's latency, as said or asked for.
    qint64 startGuess(qint64 heard) const
    {
        return heard +
               (m_sinkLatencyFrames > 0 ? m_sinkLatencyFrames : m_server.askedSinkLatencyFrames());
    }
    // What the server holds ahead of the frame being heard that a rewrite cannot change.
    qint64 takenFrames() const;
    // How far ahead of what is heard a change is made, so that the sound thread can still make
    // it there: the sound thread's hand-off, and where the sink does not rewind, what is taken.
    qint64 commitLeadFrames() const;
    // How far ahead of what is heard the first sound of a start can come: the commit lead, and
    // whatever more the server takes to start a stream.
    qint64 startLeadFrames() const;

private:
    Answer answerOf(const pa_timing_info &timing, qint64 nowNs) const;
    void noteTaken(const Answer &answer);
    // Where the answers come from the cycle's start: how far its figures put the ear ahead, if
    // its cycle is known well enough to place the timeline.
    std::optional<qint64> cycleAhead(const Answer &answer);
    void retryAfter(qint64 nowNs, qint64 afterNs) { m_retryAtNs = nowNs + afterNs; }

    StreamClock &m_clock;
    ServerTraits m_server;
    pa_stream *m_stream = nullptr;
    std::optional<ServerCycle> m_cycle; // where the answers come from the cycle's start

    // The requests.
    bool m_pending = false;
    bool m_stale = false;
    qint64 m_askedNs = 0;
    qint64 m_retryAtNs = 0;
    int m_closeAnswers = 0; // still to ask for 10 ms apart

    // This run of the stream, from its start.
    bool m_playing = false;
    bool m_placed = false; // on the timeline
    qint64 m_startedNs = 0;
    std::optional<qint64> m_playingSinceNs;
    std::optional<Answer> m_previous; // the run's last answer

    // What the answers said.
    qint64 m_sinkLatencyFrames = 0; // the longest the sink said since the stream came to it
    qint64 m_largestReadFrames = 0; // the most the server was seen reading at once
    qint64 m_queued = 0;
    qint64 m_shift = 0;
    qint64 m_heard = 0;
};
