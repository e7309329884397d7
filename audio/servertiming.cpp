#include "servertiming.h"

#include "audio/pulseoperation.h"
#include "audio/soundlayer.h"
#include "metronome/mediaclock.h"

#include <pulse/timeval.h>

#include <QLoggingCategory>

#include <algorithm>
#include <cstdlib>

// The server's timing answers, as bench/margins.sh reads them (QT_LOGGING_RULES=
// "metronome.sound.debug=true"): when each came after the start, and the sink latency it gave.
Q_LOGGING_CATEGORY(soundTiming, "metronome.sound", QtInfoMsg)

namespace {
constexpr qint64 kIntervalNs = 1'000'000'000;
// While a started stream is not placed its timing is asked every millisecond, so that the
// answers where it plays show closely when the server's cycle took it; the close answers after
// come this often. One that has not begun to play after the timeout is given up.
constexpr qint64 kNotPlacedRetryNs = 1'000'000;
constexpr qint64 kCloseRetryNs = 10'000'000;
constexpr int kCloseAnswers = 16;
constexpr qint64 kStartTimeoutNs = 2'000'000'000;
// Two answers this close together show how much the server reads at once: it reads less often
// (a graph's cycle is 5 ms at the least); answers further apart show only that it went on.
constexpr qint64 kCloseAnswersNs = 15'000'000;
// What the server may read between an answer and a rewrite it has not seen yet.
constexpr qint64 kMarginFrames = 3 * kFramesPerMs;
} // namespace

ServerTiming::ServerTiming(StreamClock &clock)
    : m_clock(clock)
{}

void ServerTiming::attach(pa_stream *stream, const ServerTraits &server)
{
    m_stream = stream;
    m_server = server;
    m_sinkLatencyFrames = 0;
    m_largestReadFrames = 0;
    m_cycle.reset();
    if (server.onPipeWire)
        m_cycle.emplace();
}

void ServerTiming::detach()
{
    m_stream = nullptr;
    m_pending = false;
    m_stale = false;
    m_retryAtNs = 0;
    m_closeAnswers = 0;
    m_playing = false;
    m_placed = false;
    m_queued = 0;
    m_shift = 0;
}

bool ServerTiming::sinkDescribed(bool rewinds, qint64 latencyFrames)
{
    const qint64 askedLatency = m_server.askedSinkLatencyFrames();
    m_server.sinkRewinds = rewinds;
    m_sinkLatencyFrames = latencyFrames;
    m_largestReadFrames = 0;
    return m_server.askedSinkLatencyFrames() != askedLatency;
}

void ServerTiming::started(qint64 nowNs)
{
    m_playing = true;
    m_placed = false;
    m_startedNs = nowNs;
    m_playingSinceNs.reset();
    m_previous.reset();
    m_closeAnswers = m_server.rewindsSink() ? 0 : kCloseAnswers;
    if (m_cycle)
        m_cycle->restart();
}

void ServerTiming::stopped()
{
    m_playing = false;
    m_closeAnswers = 0;
}

bool ServerTiming::isDue(qint64 nowNs) const
{
    // The clock runs on the CPU's between two readings: one a second keeps it within a couple of
    // milliseconds of the sound card's.
    return !m_placed || nowNs - m_askedNs >= kIntervalNs;
}

void ServerTiming::request(qint64 nowNs, pa_stream_success_cb_t answered, void *context)
{
    if (m_pending || m_stream == nullptr)
        return;
    pa_operation *update = pa_stream_update_timing_info(m_stream, answered, context);
    m_pending = update != nullptr;
    m_askedNs = nowNs;
    release(update);
}

bool ServerTiming::take(bool success, qint64 nowNs, pa_stream_success_cb_t answered, void *context)
{
    m_pending = false;
    if (m_stale) {
        m_stale = false;
        request(nowNs, answered, context);
        return false;
    }
    return success;
}

ServerTiming::Answer ServerTiming::answerOf(const pa_timing_info &timing, qint64 nowNs) const
{
    // From the server's own indices rather than pa_stream_get_latency(): right after an uncork
    // libpulse's smoothed time still stands where the stream was corked on some servers.
    const int bytesPerFrame = ServerTraits::bytesPerFrame();
    const qint64 ageUsec = static_cast<qint64>(pa_timeval_age(&timing.timestamp));
    qint64 usec = static_cast<qint64>(timing.sink_usec);
    if (timing.playing != 0) // it has played on since the server answered
        usec -= ageUsec;
    Answer answer;
    answer.serverNs = nowNs - ageUsec * 1000;
    answer.readFrame = timing.read_index / bytesPerFrame;
    answer.queuedFrames =
        (timing.write_index - timing.read_index) / bytesPerFrame + usec * kFrameRate / 1'000'000;
    answer.sinkLatencyFrames = static_cast<qint64>(timing.sink_usec) * kFrameRate / 1'000'000;
    answer.playing = timing.playing != 0;
    return answer;
}

ServerTiming::Outcome ServerTiming::read(qint64 written, qint64 nowNs)
{
    m_shift = 0;
    if (!m_playing || m_stream == nullptr)
        return Outcome::Ignored;
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    if (timing == nullptr || timing->write_index_corrupt != 0 || timing->read_index_corrupt != 0)
        return Outcome::Ignored;
    return read(answerOf(*timing, nowNs), written, nowNs);
}

void ServerTiming::noteTaken(const Answer &answer)
{
    m_sinkLatencyFrames = std::max(m_sinkLatencyFrames, answer.sinkLatencyFrames);
    // A graph reads a cycle at a time from its first cycle on, so the answer from just before a
    // stream began to play tells that first read as well: known from the first start on, when the
    // start's first beat may fall within it. (Other servers may take a larger piece to begin.)
    const bool readSincePrevious = m_previous && (m_previous->playing || m_cycle);
    if (readSincePrevious && answer.serverNs - m_previous->serverNs <= kCloseAnswersNs)
        m_largestReadFrames =
            std::max(m_largestReadFrames, answer.readFrame - m_previous->readFrame);
}

std::optional<qint64> ServerTiming::cycleAhead(const Answer &answer)
{
    const std::optional<ServerCycle::Reading> reading = m_cycle->read(
        {answer.serverNs, answer.readFrame, answer.playing},
        m_previous ? std::optional<ServerCycle::Answer>(
                         {m_previous->serverNs, m_previous->readFrame, m_previous->playing})
                   : std::nullopt);
    if (!answer.playing)
        return 0;
    if (!m_playingSinceNs)
        m_playingSinceNs = answer.serverNs;
    if (!reading || !(m_placed || reading->placesTimeline(answer.serverNs - *m_playingSinceNs)))
        return std::nullopt;
    return reading->aheadFrames;
}

ServerTiming::Outcome ServerTiming::read(const Answer &answer, qint64 written, qint64 nowNs)
{
    m_shift = 0;
    qCDebug(soundTiming,
            "answer %lld us after the start: %s, sink latency %lld us, read index %lld at %lld ns",
            static_cast<long long>((nowNs - m_startedNs) / 1000),
            answer.playing ? "playing" : "not playing yet",
            static_cast<long long>(answer.sinkLatencyFrames * 1'000'000 / kFrameRate),
            static_cast<long long>(answer.readFrame), static_cast<long long>(answer.serverNs));
    if (answer.playing)
        noteTaken(answer);
    // Where the figures are the cycle's start's, what the server took then is heard through the
    // cycle, so the ear is behind them by what is left of it. An answer whose cycle is not known
    // for sure says nothing of the timeline.
    const std::optional<qint64> ahead = m_cycle ? cycleAhead(answer) : 0;
    m_previous = answer;
    if (!ahead) {
        if (m_placed)
            return Outcome::Ignored;
        retryAfter(nowNs, kNotPlacedRetryNs);
        return Outcome::NotYetPlaced;
    }
    const qint64 queued = answer.queuedFrames + *ahead;
    if (!m_placed) {
        // Not playing yet (the server takes a moment to start an uncorked stream): the frame at
        // its read index is not being heard, so the answer says nothing yet of when it will be.
        if (!answer.playing) {
            if (nowNs - m_startedNs >= kStartTimeoutNs)
                return Outcome::NeverPlayed;
            retryAfter(nowNs, kNotPlacedRetryNs);
            return Outcome::NotYetPlaced;
        }
        // The first placed answer since the stream started: from now on the timeline follows
        // the stream. Where the server started sooner or later than planned, everything queued
        // moves by that much, so that each beat still lands on its frame of the timeline.
        m_placed = true;
        const qint64 shift = m_clock.read(nowNs) - (written - queued);
        if (std::abs(shift) > kFramesPerMs / 2) {
            m_shift = shift;
            written += shift;
        }
        qCDebug(soundTiming, "placed on the timeline: the queue moved %lld frames",
                static_cast<long long>(shift));
    }
    m_heard = written - queued;
    m_queued = queued;
    m_clock.publish(m_heard, nowNs);
    if (m_closeAnswers > 0) {
        --m_closeAnswers;
        retryAfter(nowNs, kCloseRetryNs);
    }
    return Outcome::Heard;
}

qint64 ServerTiming::takenFrames() const
{
    if (m_server.rewindsSink())
        return m_server.leastTakenFrames();
    // Between two answers the server reads on as it plays; right after a read it holds its
    // latency and that read both.
    return std::max(m_server.leastTakenFrames(),
                    m_sinkLatencyFrames + m_largestReadFrames + kMarginFrames);
}

qint64 ServerTiming::commitLeadFrames() const
{
    // Where the sink rewinds, what it holds is rewritten all the same: the hand-off alone.
    if (m_server.rewindsSink())
        return SoundModule::kHandOffFrames;
    return takenFrames() + SoundModule::kHandOffFrames;
}

qint64 ServerTiming::startLeadFrames() const
{
    // PipeWire's graph starts a stream at its next cycle: up to a cycle more than a change needs.
    if (!m_cycle)
        return commitLeadFrames();
    const qint64 cycle = m_cycle->cycleFrames() > 0
                             ? m_cycle->cycleFrames()
                             : std::max(m_sinkLatencyFrames, m_server.askedSinkLatencyFrames());
    return commitLeadFrames() + cycle;
}
