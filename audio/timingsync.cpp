#include "timingsync.h"

#include "metronome/mediaclock.h"

#include <pulse/operation.h>
#include <pulse/timeval.h>

#include <QLoggingCategory>

#include <cstdlib>

// The server's timing answers, as bench/margins.sh reads them (QT_LOGGING_RULES=
// "metronome.sound.debug=true"): when each came after the start, and the sink latency it gave.
Q_LOGGING_CATEGORY(soundTiming, "metronome.sound", QtInfoMsg)

namespace {
constexpr qint64 kIntervalNs = 1'000'000'000;
// While a started stream has not begun to play its timing is asked every millisecond, so that
// the answer where it has shows closely when the server's cycle took it first; the close answers
// after come this often. One that has not begun after the timeout is given up.
constexpr qint64 kNotPlayingRetryNs = 1'000'000;
constexpr qint64 kRetryNs = 10'000'000;
constexpr qint64 kStartTimeoutNs = 2'000'000'000;
} // namespace

TimingSync::TimingSync(StreamClock &clock)
    : m_clock(clock)
{}

void TimingSync::attach(pa_stream *stream, int bytesPerFrame, bool answersFromCycleStart)
{
    m_stream = stream;
    m_bytesPerFrame = bytesPerFrame;
    m_cycle.reset();
    if (answersFromCycleStart)
        m_cycle.emplace();
}

void TimingSync::detach()
{
    m_stream = nullptr;
    m_playing = false;
    m_synced = false;
    m_pending = false;
    m_stale = false;
    m_retryAtNs = 0;
    m_closeAnswers = 0;
    m_queued = 0;
    m_shift = 0;
}

void TimingSync::started(qint64 nowNs, int closeAnswers)
{
    m_playing = true;
    m_synced = false;
    m_startedNs = nowNs;
    m_closeAnswers = closeAnswers;
    if (m_cycle)
        m_cycle->restart();
}

bool TimingSync::isDue(qint64 nowNs) const
{
    // The clock runs on the CPU's between two readings: one a second keeps it within a couple of
    // milliseconds of the sound card's.
    return !m_synced || nowNs - m_askedNs >= kIntervalNs;
}

void TimingSync::request(qint64 nowNs, pa_stream_success_cb_t answered, void *context)
{
    if (m_pending || m_stream == nullptr)
        return;
    pa_operation *update = pa_stream_update_timing_info(m_stream, answered, context);
    m_pending = update != nullptr;
    m_askedNs = nowNs;
    if (update != nullptr)
        pa_operation_unref(update);
}

bool TimingSync::take(bool success, qint64 nowNs, pa_stream_success_cb_t answered, void *context)
{
    m_pending = false;
    if (m_stale) {
        m_stale = false;
        request(nowNs, answered, context);
        return false;
    }
    return success;
}

TimingSync::Measured TimingSync::measure(const pa_timing_info &timing, qint64 nowNs) const
{
    // From the server's own indices rather than pa_stream_get_latency(): right after an uncork
    // libpulse's smoothed time still stands where the stream was corked on some servers.
    const qint64 ageUsec = static_cast<qint64>(pa_timeval_age(&timing.timestamp));
    qint64 usec = static_cast<qint64>(timing.sink_usec);
    if (timing.playing != 0) // it has played on since the server answered
        usec -= ageUsec;
    Measured measured;
    measured.queued =
        (timing.write_index - timing.read_index) / m_bytesPerFrame + usec * kFrameRate / 1'000'000;
    measured.serverNs = nowNs - ageUsec * 1000;
    return measured;
}

TimingSync::Outcome TimingSync::read(qint64 written, qint64 nowNs)
{
    m_shift = 0;
    if (!m_playing || m_stream == nullptr)
        return Outcome::Ignored;
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    if (timing == nullptr || timing->write_index_corrupt != 0 || timing->read_index_corrupt != 0)
        return Outcome::Ignored;
    const Measured measured = measure(*timing, nowNs);
    const qint64 readFrame = timing->read_index / m_bytesPerFrame;
    qint64 queued = measured.queued;
    if (m_cycle) {
        // The figures are the cycle's start's: what the server took then is heard through the
        // cycle, so the ear is behind them by what is left of it.
        m_cycle->note(measured.serverNs, readFrame, timing->playing != 0);
        if (timing->playing != 0)
            queued += m_cycle->aheadFrames(measured.serverNs);
    }
    m_sinkLatency = static_cast<qint64>(timing->sink_usec) * kFrameRate / 1'000'000;
    qCDebug(soundTiming, "answer %lld us after the start: %s, sink latency %lld us",
            static_cast<long long>((nowNs - m_startedNs) / 1000),
            timing->playing != 0 ? "playing" : "not playing yet",
            static_cast<long long>(timing->sink_usec));
    if (!m_synced) {
        // Not playing yet (the server takes a moment to start an uncorked stream): the frame at
        // its read index is not being heard, so the answer says nothing yet of when it will be.
        if (timing->playing == 0) {
            if (nowNs - m_startedNs >= kStartTimeoutNs)
                return Outcome::NeverPlayed;
            m_retryAtNs = nowNs + kNotPlayingRetryNs;
            return Outcome::NotYetPlaying;
        }
        // The first answer since the stream started: from now on the timeline follows the
        // stream. Where the server started sooner or later than planned, everything queued moves
        // by that much, so that each beat still lands on its frame of the timeline.
        m_synced = true;
        const qint64 shift = m_clock.read(nowNs) - (written - queued);
        if (std::abs(shift) > kFramesPerMs / 2) {
            m_shift = shift;
            written += shift;
        }
    }
    m_readFrame = readFrame;
    m_heard = written - queued;
    m_queued = queued;
    m_clock.publish(m_heard, nowNs);
    if (m_closeAnswers > 0) {
        --m_closeAnswers;
        m_retryAtNs = nowNs + kRetryNs;
    }
    return Outcome::Heard;
}
