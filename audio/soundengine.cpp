#include "soundengine.h"

#include <QCoreApplication>
#include <QtDebug>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr qint64 kRetryNs = 500'000'000;
constexpr qint64 kConnectTimeoutNs = 5'000'000'000;
constexpr int kChannels = Sound::kChannels;
// The stream's queue: two seconds of sound ahead, refilled when the server has played the queue
// less its own latency halved (about every 0.75 s on PulseAudio, 1 s on PipeWire), so that a stall
// of the whole program shorter than a second loses nothing.
constexpr qint64 kBufferFrames = 2 * kFrameRate;
// How far ahead the server itself mixes from the queue. Small on PipeWire, which cannot take back
// what its graph has mixed. PulseAudio rewinds its sink for data we rewrite, so there a long sink
// latency lets the server sleep (a sound card's sink wakes about twice a second for us).
constexpr qint64 kPulseSinkLatencyFrames = 500 * kFramesPerMs;
constexpr qint64 kPipeWireSinkLatencyFrames = 20 * kFramesPerMs;
// How far ahead of what is heard a rewrite still changes what is heard: this thread's wake-up and
// one round trip on PulseAudio, which rewinds its sink for it; on PipeWire, what its graph has
// already taken from the queue (some 20 to 36 ms with the latency we ask for).
constexpr qint64 kPulseCommitLeadFrames = 5 * kFramesPerMs;
constexpr qint64 kPipeWireCommitLeadFrames = 30 * kFramesPerMs;
// The stream is corked this long after the last sound has been heard.
constexpr qint64 kCorkMarginFrames = 20 * kFramesPerMs;
constexpr qint64 kScratchFrames = 4096;
constexpr qint64 kTimingIntervalNs = 1'000'000'000;
// While an uncorked stream has not started playing, its timing is asked for this often; one that
// has not started after the timeout is given up for a new one.
constexpr qint64 kTimingRetryNs = 10'000'000;
constexpr qint64 kStartTimeoutNs = 2'000'000'000;

pa_volume_t toPulseVolume(quint32 level)
{
    return static_cast<pa_volume_t>(quint64{level} * PA_VOLUME_NORM / 65535);
}

qint64 framesToNs(qint64 frames)
{
    return frames * 1'000'000'000 / kFrameRate;
}

template<typename Operation> void release(Operation *operation)
{
    if (operation != nullptr)
        pa_operation_unref(operation);
}

// The thread that feeds the stream gets a real-time priority where the system allows it (a
// privileged user, or a raised RTPRIO limit), so that a busy machine does not delay a rewrite.
// Where it does not, it keeps its normal priority: the second of sound ahead covers for it.
void raiseThreadPriority()
{
    sched_param parameters{};
    parameters.sched_priority = std::min(5, sched_get_priority_max(SCHED_RR));
    pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &parameters);
}

template<typename Sample> void convert(const float *in, Sample *out, qint64 samples)
{
    constexpr double kFull = static_cast<double>(std::numeric_limits<Sample>::max());
    for (qint64 i = 0; i < samples; ++i) {
        const double value = std::clamp(static_cast<double>(in[i]), -1.0, 1.0) * kFull;
        out[i] = static_cast<Sample>(std::lround(value));
    }
}

} // namespace

SoundEngine::SoundEngine(const QByteArray &applicationName)
    : m_applicationName(applicationName)
    , m_sinkLatencyFrames(kPulseSinkLatencyFrames)
    , m_scratch(static_cast<std::size_t>(kScratchFrames * kChannels))
    , m_commitLead(kPulseCommitLeadFrames)
{
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

SoundEngine::~SoundEngine()
{
    shutdown();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void SoundEngine::start()
{
    if (m_loop != nullptr || m_wakeFd < 0)
        return;
    m_loop = pa_threaded_mainloop_new();
    if (m_loop == nullptr)
        return;
    m_api = pa_threaded_mainloop_get_api(m_loop);
    timeval now{};
    pa_gettimeofday(&now);
    m_timer = m_api->time_new(m_api, &now, &SoundEngine::onTimer, this);
    m_wakeEvent = m_api->io_new(m_api, m_wakeFd, PA_IO_EVENT_INPUT, &SoundEngine::onWake, this);
    pa_threaded_mainloop_set_name(m_loop, "metronome-sound");
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        m_api->time_free(m_timer);
        m_api->io_free(m_wakeEvent);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        m_timer = nullptr;
        m_wakeEvent = nullptr;
    }
}

void SoundEngine::shutdown()
{
    if (m_loop == nullptr)
        return;
    pa_threaded_mainloop_lock(m_loop);
    teardown();
    m_api->time_free(m_timer);
    m_api->io_free(m_wakeEvent);
    m_timer = nullptr;
    m_wakeEvent = nullptr;
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

void SoundEngine::post(const PlayRequest &request)
{
    m_requests.next() = request;
    m_requests.publish();
    const quint64 one = 1;
    // Non-blocking: a full counter only means a wake-up is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void SoundEngine::setVolume(quint16 level)
{
    m_volume.store(level);
    m_volumeDirty.store(true);
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

// --- libpulse's thread from here on ---

void SoundEngine::onTimer(pa_mainloop_api *, pa_time_event *, const timeval *, void *self)
{
    auto *engine = static_cast<SoundEngine *>(self);
    if (!engine->m_priorityRaised) {
        engine->m_priorityRaised = true;
        raiseThreadPriority();
    }
    engine->housekeep();
}

void SoundEngine::onWake(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags, void *self)
{
    auto *engine = static_cast<SoundEngine *>(self);
    quint64 count = 0;
    [[maybe_unused]] const ssize_t got = ::read(fd, &count, sizeof count);
    engine->takeRequest();
    engine->applyVolume();
}

void SoundEngine::housekeep()
{
    const qint64 now = StreamClock::cpuNanoseconds();
    if (m_failed) {
        teardown();
        if (m_reported != Report::NotPlaying)
            report(Report::Unavailable);
        m_retryAtNs = now + kRetryNs;
    }
    switch (m_link) {
    case Link::Waiting:
        if (now >= m_retryAtNs)
            connect();
        break;
    case Link::Connecting:
        if (now - m_connectStartedNs > kConnectTimeoutNs) {
            // A server that accepts the socket but never answers (stopped, overloaded).
            teardown();
            report(Report::NotAnswering);
            m_retryAtNs = now + kRetryNs;
        }
        break;
    case Link::Streaming:
        if (m_corkAtNs != 0 && now >= m_corkAtNs)
            corkWhenSilent();
        if (m_timingRetryAtNs != 0 && now >= m_timingRetryAtNs) {
            m_timingRetryAtNs = 0;
            requestTiming();
        }
        break;
    }
    rearmTimer();
}

void SoundEngine::rearmTimer()
{
    if (m_timer == nullptr)
        return;
    qint64 at = -1;
    if (m_failed) {
        at = 0;
    } else {
        switch (m_link) {
        case Link::Waiting:
            at = m_retryAtNs;
            break;
        case Link::Connecting:
            at = m_connectStartedNs + kConnectTimeoutNs + 1;
            break;
        case Link::Streaming:
            for (const qint64 due : {m_corkAtNs, m_timingRetryAtNs}) {
                if (due != 0 && (at < 0 || due < at))
                    at = due;
            }
            break;
        }
    }
    if (at < 0) {
        m_api->time_restart(m_timer, nullptr); // nothing to wait for: no wake-ups
        return;
    }
    const qint64 waitUs = std::max<qint64>(at - StreamClock::cpuNanoseconds(), 0) / 1000;
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(waitUs));
    m_api->time_restart(m_timer, &when);
}

void SoundEngine::connect()
{
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, m_applicationName.constData());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, m_applicationName.constData());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, m_applicationName.constData());
    m_context = pa_context_new_with_proplist(m_api, m_applicationName.constData(), properties);
    pa_proplist_free(properties);
    m_connectStartedNs = StreamClock::cpuNanoseconds();
    m_failed = false;
    if (m_context == nullptr) {
        m_retryAtNs = m_connectStartedNs + kRetryNs;
        return;
    }
    m_link = Link::Connecting;
    pa_context_set_state_callback(m_context, &SoundEngine::onContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        m_failed = true;
}

void SoundEngine::onContextState(pa_context *context, void *self)
{
    auto *engine = static_cast<SoundEngine *>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // Which server, then the default sink's format, then the stream.
        release(pa_context_get_server_info(context, &SoundEngine::onServerInfo, engine));
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        engine->m_failed = true; // torn down outside libpulse's callback
        engine->rearmTimer();
        break;
    default:
        break;
    }
}

void SoundEngine::onServerInfo(pa_context *context, const pa_server_info *info, void *self)
{
    auto *engine = static_cast<SoundEngine *>(self);
    if (context != engine->m_context)
        return;
    // PipeWire's PulseAudio server names itself "PulseAudio (on PipeWire x.y.z)".
    engine->m_onPipeWire = info != nullptr && info->server_name != nullptr &&
                           std::strstr(info->server_name, "PipeWire") != nullptr;
    pa_operation *query = pa_context_get_sink_info_by_name(context, "@DEFAULT_SINK@",
                                                           &SoundEngine::onSinkInfo, engine);
    if (query == nullptr)
        engine->createStream();
    release(query);
}

void SoundEngine::onSinkInfo(pa_context *context, const pa_sink_info *info, int last, void *self)
{
    auto *engine = static_cast<SoundEngine *>(self);
    if (context != engine->m_context)
        return;
    if (info != nullptr) {
        // The sink's own sample format spares the server a conversion; the rate stays ours, the
        // rate the beat's frames are counted in.
        switch (info->sample_spec.format) {
        case PA_SAMPLE_S16NE:
            engine->m_format = Format::Signed16;
            break;
        case PA_SAMPLE_S32NE:
            engine->m_format = Format::Signed32;
            break;
        default:
            engine->m_format = Format::Float32;
            break;
        }
    }
    if (last != 0)
        engine->createStream();
}

int SoundEngine::bytesPerFrame() const
{
    return kChannels * (m_format == Format::Signed16 ? 2 : 4);
}

void SoundEngine::createStream()
{
    if (m_streamCreated || m_context == nullptr)
        return;
    m_streamCreated = true;
    static constexpr pa_sample_format_t kFormats[] = {PA_SAMPLE_FLOAT32NE, PA_SAMPLE_S16NE,
                                                      PA_SAMPLE_S32NE};
    const pa_sample_spec spec{kFormats[static_cast<int>(m_format)], kFrameRate, kChannels};
    pa_proplist *properties = pa_proplist_new();
    // "music", not "event": event streams share the desktop's alert volume and may be muted or
    // ducked with the system sounds, which is not what a user practising with the beat expects.
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, m_applicationName.constData());
    m_stream = pa_stream_new_with_proplist(m_context, "Métronome", &spec, nullptr, properties);
    pa_proplist_free(properties);
    if (m_stream == nullptr) {
        m_failed = true;
        rearmTimer();
        return;
    }
    pa_stream_set_state_callback(m_stream, &SoundEngine::onStreamState, this);
    pa_stream_set_write_callback(m_stream, &SoundEngine::onWrite, this);
    pa_stream_set_underflow_callback(m_stream, &SoundEngine::onUnderflow, this);

    // Without latency adjustment the server mixes tlength − 2 × minreq ahead of what is heard and
    // asks for more whenever minreq is missing: a sink latency of our choosing, a long queue, and
    // a refill about twice a second.
    const qint64 sinkLatency = m_onPipeWire ? kPipeWireSinkLatencyFrames : kPulseSinkLatencyFrames;
    const auto bytes = [this](qint64 frames) {
        return static_cast<uint32_t>(frames * bytesPerFrame());
    };
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = bytes(kBufferFrames);
    buffer.minreq = bytes((kBufferFrames - sinkLatency) / 2);
    // Never wait to start: after an underrun the server plays on, so the data we write later
    // still lands on its own frame and the clock keeps counting.
    buffer.prebuf = 0;
    buffer.fragsize = static_cast<uint32_t>(-1);
    m_sinkLatencyFrames = sinkLatency;
    m_commitLead.store(m_onPipeWire ? kPipeWireCommitLeadFrames : kPulseCommitLeadFrames);

    // Corked unless a beat is already running: nothing to play, nothing for the server to do.
    m_corked = !m_renderer.schedule().running;
    m_corkedFlag.store(m_corked, std::memory_order_release);
    if (!m_corked) {
        m_written = m_clock.read(StreamClock::cpuNanoseconds()) + m_sinkLatencyFrames;
        m_synced = false;
        m_uncorkedAtNs = StreamClock::cpuNanoseconds();
        m_renderer.restart();
    }
    pa_cvolume volume{};
    m_volumeDirty.store(false);
    pa_cvolume_set(&volume, kChannels, toPulseVolume(m_volume.load()));
    auto flags = PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_START_UNMUTED;
    if (m_corked)
        flags |= PA_STREAM_START_CORKED;
    if (pa_stream_connect_playback(m_stream, nullptr, &buffer,
                                   static_cast<pa_stream_flags_t>(flags), &volume, nullptr) < 0) {
        m_failed = true;
        rearmTimer();
    }
}

void SoundEngine::onStreamState(pa_stream *stream, void *self)
{
    auto *engine = static_cast<SoundEngine *>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        engine->m_link = Link::Streaming;
        engine->m_streamReady.store(true, std::memory_order_release);
        engine->report(Report::Running);
        // Asked for at connection, but not every server takes them from there (PipeWire 0.3
        // starts the stream uncorked and at full volume): told again.
        engine->m_volumeDirty.store(true);
        engine->applyVolume();
        if (engine->m_corked)
            release(pa_stream_cork(stream, 1, nullptr, nullptr));
        if (!engine->m_corked)
            engine->requestTiming();
        else if (engine->m_renderer.schedule().running)
            engine->beginPlaying(false);
        engine->rearmTimer();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        engine->m_failed = true;
        engine->rearmTimer();
        break;
    default:
        break;
    }
}

void SoundEngine::teardown()
{
    const qint64 now = StreamClock::cpuNanoseconds();
    if (!m_corked)
        m_clock.runFree(now); // the timeline goes on without the stream
    m_streamReady.store(false, std::memory_order_release);
    m_corked = true;
    m_corkedFlag.store(true, std::memory_order_release);
    m_synced = false;
    m_timingPending = false;
    m_timingStale = false;
    m_timingRetryAtNs = 0;
    m_corkAtNs = 0;
    m_streamCreated = false;
    m_queuedFrames.store(0, std::memory_order_relaxed);
    if (m_stream != nullptr) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context != nullptr) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_link = Link::Waiting;
    m_failed = false;
}

void SoundEngine::takeRequest()
{
    if (!m_requests.take())
        return;
    const PlayRequest &request = m_requests.current();
    const BeatSchedule &schedule = request.schedule;
    if (m_link != Link::Streaming || m_stream == nullptr) {
        m_renderer.setSchedule(schedule, request.sounds);
        m_sequenceInUse.store(request.sequence, std::memory_order_release);
        return;
    }
    if (m_corked) {
        m_renderer.setSchedule(schedule, request.sounds);
        m_sequenceInUse.store(request.sequence, std::memory_order_release);
        if (schedule.running)
            beginPlaying(true);
        return;
    }
    // Rewrite what is not heard yet from the first frame where the two schedules differ.
    const qint64 heard = m_clock.read(StreamClock::cpuNanoseconds());
    const qint64 from = std::max(heard, schedule.hasLastBeat ? schedule.lastBeatFrame : heard);
    const qint64 difference = m_renderer.firstDifference(schedule, request.sounds, from, m_written);
    m_renderer.setSchedule(schedule, request.sounds);
    if (difference < m_written)
        rewriteFrom(difference);
    // The old sounds are not read from here on: the owner may let them go.
    m_sequenceInUse.store(request.sequence, std::memory_order_release);
    corkWhenSilent();
}

void SoundEngine::beginPlaying(bool flush)
{
    if (flush) // what was queued when the stream was corked is stale
        release(pa_stream_flush(m_stream, nullptr, nullptr));
    // Where the timeline will be when the server starts playing what we write next; matched
    // against the server's timing once it comes.
    m_written = m_clock.read(StreamClock::cpuNanoseconds()) + m_sinkLatencyFrames;
    m_synced = false;
    m_uncorkedAtNs = StreamClock::cpuNanoseconds();
    m_renderer.restart();
    release(pa_stream_cork(m_stream, 0, nullptr, nullptr));
    m_corked = false;
    m_corkedFlag.store(false, std::memory_order_release);
    m_corkAtNs = 0;
    // A timing asked for before the flush would describe the old queue.
    m_timingStale = m_timingPending;
    requestTiming();
}

void SoundEngine::corkWhenSilent()
{
    m_corkAtNs = 0;
    if (m_corked || m_stream == nullptr || m_link != Link::Streaming)
        return;
    const qint64 silentFrom = m_renderer.silentFrom();
    if (silentFrom == ScheduleRenderer::kNever)
        return;
    const qint64 now = StreamClock::cpuNanoseconds();
    const qint64 heard = m_clock.read(now);
    const qint64 corkFrame = silentFrom + kCorkMarginFrames;
    if (heard < corkFrame) {
        m_corkAtNs = now + framesToNs(corkFrame - heard);
        rearmTimer();
        return;
    }
    release(pa_stream_cork(m_stream, 1, nullptr, nullptr));
    m_corked = true;
    m_corkedFlag.store(true, std::memory_order_release);
    m_synced = false;
    m_queuedFrames.store(0, std::memory_order_relaxed);
    m_clock.runFree(now);
}

void SoundEngine::onWrite(pa_stream *, size_t bytes, void *self)
{
    static_cast<SoundEngine *>(self)->fill(bytes);
}

void SoundEngine::onUnderflow(pa_stream *, void *self)
{
    static_cast<SoundEngine *>(self)->m_underruns.fetch_add(1, std::memory_order_relaxed);
}

// Real-time path from here: no lock, no allocation of ours, no file, no log.
void SoundEngine::fill(size_t bytes)
{
    // Never much more than the queue and the sink's latency ahead of what is heard, whatever the
    // server asks for (after a flush it asks for a whole queue, though it gets one at once).
    const qint64 ahead =
        m_clock.read(StreamClock::cpuNanoseconds()) + kBufferFrames * 3 / 2 - m_written;
    const qint64 frames = std::min(static_cast<qint64>(bytes) / bytesPerFrame(), ahead);
    if (frames <= 0)
        return;
    writeFrames(m_written, frames, Placement::After);
    m_written += frames;
    // The clock runs on the CPU's between two timings: one a second keeps it within a couple of
    // milliseconds of the sound card's.
    if (!m_synced || StreamClock::cpuNanoseconds() - m_timingAskedNs >= kTimingIntervalNs)
        requestTiming();
}

void SoundEngine::rewriteFrom(qint64 frame)
{
    // The renderer starts again from its schedule's last beat, then on to `frame`.
    m_renderer.restart();
    if (!m_onPipeWire) {
        // PulseAudio takes the rewrite whatever it has mixed of it already: it rewinds its sink.
        if (frame < m_written) {
            writeFrames(frame, m_written - frame, Placement::Back, m_written - frame);
            m_rewrites.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    // PipeWire's server has taken some tens of milliseconds from the queue before they are heard,
    // and a write behind what it has taken (or a seek back there) costs the stream a block of
    // silence. So the queue is rewritten at its place, and only past what it may have taken.
    const qint64 start =
        std::max(frame, m_clock.read(StreamClock::cpuNanoseconds()) + kPipeWireCommitLeadFrames);
    if (start >= m_written)
        return;
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    if (timing != nullptr && timing->write_index_corrupt == 0) {
        const qint64 indexZero = m_written - timing->write_index / bytesPerFrame();
        writeFrames(start, m_written - start, Placement::At, start - indexZero);
    } else { // the queue's place is not known just now: from where it ends
        writeFrames(start, m_written - start, Placement::Back, m_written - start);
    }
    m_rewrites.fetch_add(1, std::memory_order_relaxed);
}

void SoundEngine::writeFrames(qint64 from, qint64 frames, Placement placement, qint64 at)
{
    const int frameBytes = bytesPerFrame();
    qint64 done = 0;
    while (done < frames) {
        void *data = nullptr;
        auto size = static_cast<size_t>((frames - done) * frameBytes);
        if (pa_stream_begin_write(m_stream, &data, &size) < 0 || data == nullptr)
            return;
        const qint64 count =
            std::min<qint64>(static_cast<qint64>(size) / frameBytes, frames - done);
        if (count <= 0) {
            pa_stream_cancel_write(m_stream);
            return;
        }
        render(data, from + done, count);
        // Where the first piece goes; the rest follows it.
        int64_t offset = 0;
        pa_seek_mode_t mode = PA_SEEK_RELATIVE;
        if (done == 0 && placement == Placement::Back)
            offset = -at * frameBytes;
        if (done == 0 && placement == Placement::At) {
            offset = at * frameBytes;
            mode = PA_SEEK_ABSOLUTE;
        }
        if (pa_stream_write(m_stream, data, static_cast<size_t>(count * frameBytes), nullptr,
                            offset, mode) < 0)
            return;
        done += count;
    }
}

void SoundEngine::render(void *out, qint64 from, qint64 frames)
{
    if (m_format == Format::Float32) {
        m_renderer.render(static_cast<float *>(out), from, frames);
        return;
    }
    for (qint64 done = 0; done < frames;) {
        const qint64 count = std::min(kScratchFrames, frames - done);
        m_renderer.render(m_scratch.data(), from + done, count);
        const qint64 offset = done * kChannels;
        if (m_format == Format::Signed16)
            convert(m_scratch.data(), static_cast<int16_t *>(out) + offset, count * kChannels);
        else
            convert(m_scratch.data(), static_cast<int32_t *>(out) + offset, count * kChannels);
        done += count;
    }
}

void SoundEngine::requestTiming()
{
    if (m_timingPending || m_stream == nullptr)
        return;
    pa_operation *update = pa_stream_update_timing_info(m_stream, &SoundEngine::onTiming, this);
    m_timingPending = update != nullptr;
    m_timingAskedNs = StreamClock::cpuNanoseconds();
    release(update);
}

void SoundEngine::onTiming(pa_stream *stream, int success, void *self)
{
    auto *engine = static_cast<SoundEngine *>(self);
    if (stream != engine->m_stream)
        return;
    engine->m_timingPending = false;
    if (std::exchange(engine->m_timingStale, false))
        engine->requestTiming();
    else if (success != 0)
        engine->timingArrived();
}

std::optional<qint64> SoundEngine::measuredLatency() const
{
    // From the server's own indices rather than pa_stream_get_latency(): right after an uncork
    // libpulse's smoothed time still stands where the stream was corked on some servers.
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    if (timing == nullptr || timing->write_index_corrupt != 0 || timing->read_index_corrupt != 0)
        return std::nullopt;
    qint64 usec = static_cast<qint64>(timing->sink_usec);
    if (timing->playing != 0) // it has played on since the server answered
        usec -= static_cast<qint64>(pa_timeval_age(&timing->timestamp));
    return (timing->write_index - timing->read_index) / bytesPerFrame() +
           usec * kFrameRate / 1'000'000;
}

void SoundEngine::timingArrived()
{
    if (m_corked)
        return;
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    const std::optional<qint64> latency = measuredLatency();
    if (timing == nullptr || !latency)
        return;
    m_sinkLatencyFrames = static_cast<qint64>(timing->sink_usec) * kFrameRate / 1'000'000;
    const qint64 now = StreamClock::cpuNanoseconds();
    if (!m_synced) {
        // Not playing yet (the server takes a moment to start an uncorked stream): the frame at
        // its read index is not being heard, so the timing says nothing yet of when it will be.
        if (timing->playing == 0) {
            if (now - m_uncorkedAtNs < kStartTimeoutNs) {
                m_timingRetryAtNs = now + kTimingRetryNs;
            } else {
                // A stream that never starts (PipeWire can leave one so after its PulseAudio
                // server stalled): a new one.
                report(Report::NotPlaying);
                m_failed = true;
            }
            rearmTimer();
            return;
        }
        // The first timing since the stream started: from now on the timeline follows the
        // stream. Where the server started sooner or later than we guessed, everything queued
        // moves by that much, so that each beat still lands on its frame of the timeline.
        m_synced = true;
        const qint64 timeline = m_clock.read(now);
        const qint64 shift = timeline - (m_written - *latency);
        if (std::abs(shift) > kFramesPerMs / 2) {
            m_written += shift;
            rewriteFrom(timeline);
        }
    }
    m_queuedFrames.store(*latency, std::memory_order_relaxed);
    m_clock.publish(m_written - *latency, now);
    m_renderer.noteHeard(m_written - *latency);
}

void SoundEngine::applyVolume()
{
    if (m_link != Link::Streaming || m_stream == nullptr || !m_volumeDirty.exchange(false))
        return;
    pa_cvolume volume{};
    pa_cvolume_set(&volume, kChannels, toPulseVolume(m_volume.load()));
    pa_operation *operation = pa_context_set_sink_input_volume(
        m_context, pa_stream_get_index(m_stream), &volume, nullptr, nullptr);
    if (operation == nullptr)
        m_volumeDirty.store(true);
    release(operation);
}

void SoundEngine::report(Report state)
{
    if (state == m_reported)
        return;
    const bool first = m_reported == Report::None;
    m_reported = state;
    // Written from the application's thread: a message never holds up the sound thread, and
    // each change is written once.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            application, [state, first] { logReport(state, first); }, Qt::QueuedConnection);
    }
}

void SoundEngine::logReport(Report state, bool first)
{
    switch (state) {
    case Report::Running:
        if (!first)
            qInfo("metronome: sound output is back");
        break;
    case Report::Unavailable:
        qWarning("metronome: no sound server; retrying in the background");
        break;
    case Report::NotAnswering:
        qWarning("metronome: the sound server does not answer; retrying in the background");
        break;
    case Report::NotPlaying:
        qWarning("metronome: the sound server does not play our stream; opening a new one");
        break;
    case Report::None:
        break;
    }
}
