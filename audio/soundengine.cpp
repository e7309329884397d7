#include "soundengine.h"

#include <QRandomGenerator>
#include <QtDebug>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <pthread.h>
#include <sched.h>

namespace {

constexpr qint64 kTickUs = 50'000;
constexpr qint64 kRetryNs = 500'000'000;
constexpr qint64 kConnectTimeoutNs = 5'000'000'000;
constexpr int kBytesPerFrame = Sound::kChannels * static_cast<int>(sizeof(float));
// The stream's whole queue, server side included: short enough that volume and start feel
// instant, long enough that a busy machine does not starve it (the beat is handled 80 ms ahead).
constexpr int kTargetLatencyMs = 40;

pa_volume_t toPulseVolume(quint32 level)
{
    return static_cast<pa_volume_t>(quint64{level} * PA_VOLUME_NORM / 65535);
}

void scheduleTick(pa_mainloop_api *api, pa_time_event *event)
{
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, kTickUs);
    api->time_restart(event, &when);
}

// The thread that feeds the stream gets a real-time priority where the system allows it (a
// privileged user, or a raised RTPRIO limit), so that a busy machine does not starve the buffer.
// Where it does not, it keeps its normal priority: nothing else depends on it.
void raiseThreadPriority()
{
    sched_param parameters{};
    parameters.sched_priority = std::min(5, sched_get_priority_max(SCHED_RR));
    pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &parameters);
}

} // namespace

SoundEngine::SoundEngine(const QByteArray &applicationName)
    : m_applicationName(applicationName)
    // Epochs from another run or another output must not match ours.
    , m_epochBase(QRandomGenerator::global()->generate64() & ~quint64{0xffff})
{}

SoundEngine::~SoundEngine()
{
    shutdown();
}

void SoundEngine::start()
{
    if (m_loop != nullptr)
        return;
    m_loop = pa_threaded_mainloop_new();
    if (m_loop == nullptr)
        return;
    m_api = pa_threaded_mainloop_get_api(m_loop);
    timeval now{};
    pa_gettimeofday(&now);
    m_tick = m_api->time_new(m_api, &now, &SoundEngine::onTick, this);
    pa_threaded_mainloop_set_name(m_loop, "metronome-sound");
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        m_api->time_free(m_tick);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        m_tick = nullptr;
    }
}

void SoundEngine::shutdown()
{
    if (m_loop == nullptr)
        return;
    pa_threaded_mainloop_lock(m_loop);
    teardown();
    m_api->time_free(m_tick);
    m_tick = nullptr;
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    releaseRetired();
}

void SoundEngine::setVolume(quint16 level)
{
    m_volume.store(level);
    m_volumeDirty.store(true);
}

quint64 SoundEngine::hold(std::shared_ptr<const Sound> sound)
{
    const quint64 token = ++m_nextToken;
    m_held.emplace(token, std::move(sound));
    return token;
}

void SoundEngine::releaseRetired()
{
    while (const auto token = m_mixer.retired().pop())
        m_held.erase(*token);
}

// --- libpulse's thread from here on ---

void SoundEngine::onTick(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *self)
{
    auto *engine = static_cast<SoundEngine *>(self);
    if (!engine->m_priorityRaised) {
        engine->m_priorityRaised = true;
        raiseThreadPriority();
    }
    engine->housekeep();
    scheduleTick(api, event);
}

void SoundEngine::housekeep()
{
    const qint64 now = StreamClock::cpuNanoseconds();
    if (m_failed) {
        teardown();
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
        applyVolume();
        if (!m_clockKnown) {
            // libpulse spaces its own timing updates out to seconds; the clock is needed now.
            if (pa_operation *update = pa_stream_update_timing_info(m_stream, nullptr, nullptr))
                pa_operation_unref(update);
        }
        break;
    }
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
        engine->createStream();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        engine->m_failed = true; // torn down on the next tick, outside libpulse's callback
        break;
    default:
        break;
    }
}

void SoundEngine::createStream()
{
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kFrameRate, Sound::kChannels};
    pa_proplist *properties = pa_proplist_new();
    // "music", not "event": event streams share the desktop's alert volume and may be muted or
    // ducked with the system sounds, which is not what a user practising with the beat expects.
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, m_applicationName.constData());
    m_stream = pa_stream_new_with_proplist(m_context, "Métronome", &format, nullptr, properties);
    pa_proplist_free(properties);
    if (m_stream == nullptr) {
        m_failed = true;
        return;
    }
    const quint64 epoch = m_epochBase + (++m_streamCount & 0xffff) + 1;
    m_mixer.reset(epoch);
    pa_stream_set_state_callback(m_stream, &SoundEngine::onStreamState, this);
    pa_stream_set_write_callback(m_stream, &SoundEngine::onWrite, this);
    pa_stream_set_underflow_callback(m_stream, &SoundEngine::onUnderflow, this);

    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = static_cast<uint32_t>(kFrameRate * kTargetLatencyMs / 1000 * kBytesPerFrame);
    // Never wait to refill: after an underrun the server plays on, so the data we write later
    // still lands on its own frame and the clock keeps counting.
    buffer.prebuf = 0;
    // Refilled in halves of the queue: the thread wakes some 50 times a second instead of at every
    // small request a low-latency sink makes.
    buffer.minreq = buffer.tlength / 2;
    buffer.fragsize = static_cast<uint32_t>(-1);
    pa_cvolume volume{};
    m_volumeDirty.store(false);
    pa_cvolume_set(&volume, Sound::kChannels, toPulseVolume(m_volume.load()));
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                       PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_START_UNMUTED);
    if (pa_stream_connect_playback(m_stream, nullptr, &buffer, flags, &volume, nullptr) < 0) {
        m_failed = true;
        return;
    }
    m_streamLive.store(true, std::memory_order_release);
}

void SoundEngine::onStreamState(pa_stream *stream, void *self)
{
    auto *engine = static_cast<SoundEngine *>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        engine->m_link = Link::Streaming;
        engine->m_streamReady.store(true, std::memory_order_release);
        engine->report(Report::Running);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        engine->m_failed = true;
        break;
    default:
        break;
    }
}

void SoundEngine::teardown()
{
    m_streamLive.store(false, std::memory_order_release);
    m_streamReady.store(false, std::memory_order_release);
    m_clock.clear();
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
    m_mixer.reset(0); // hands every sound back to the owner
    m_link = Link::Waiting;
    m_failed = false;
    m_clockKnown = false;
}

void SoundEngine::onWrite(pa_stream *stream, size_t bytes, void *self)
{
    static_cast<SoundEngine *>(self)->fill(stream, bytes);
}

void SoundEngine::onUnderflow(pa_stream *, void *self)
{
    static_cast<SoundEngine *>(self)->m_underruns.fetch_add(1, std::memory_order_relaxed);
}

// Real-time path: no lock, no allocation of ours, no file, no log.
void SoundEngine::fill(pa_stream *stream, size_t bytes)
{
    publishClock(stream);
    while (bytes >= kBytesPerFrame) {
        void *data = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr)
            return;
        size = std::min(size, bytes);
        size -= size % kBytesPerFrame;
        if (size == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        m_mixer.render(static_cast<float *>(data), static_cast<qint64>(size / kBytesPerFrame));
        if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= size;
    }
}

void SoundEngine::publishClock(pa_stream *stream)
{
    pa_usec_t latencyUs = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latencyUs, &negative) != 0)
        return;
    const auto latencyFrames = static_cast<qint64>(latencyUs * kFrameRate / PA_USEC_PER_SEC);
    const qint64 heard = m_mixer.framesWritten() + (negative != 0 ? latencyFrames : -latencyFrames);
    // Until the server starts playing, nothing is heard yet: no reading rather than a wrong one.
    if (heard <= 0)
        return;
    m_clockKnown = true;
    m_queuedFrames.store(m_mixer.framesWritten() - heard, std::memory_order_relaxed);
    m_clock.publish(m_mixer.epoch(), heard, StreamClock::cpuNanoseconds());
}

void SoundEngine::applyVolume()
{
    if (!m_volumeDirty.exchange(false))
        return;
    pa_cvolume volume{};
    pa_cvolume_set(&volume, Sound::kChannels, toPulseVolume(m_volume.load()));
    pa_operation *operation = pa_context_set_sink_input_volume(
        m_context, pa_stream_get_index(m_stream), &volume, nullptr, nullptr);
    if (operation == nullptr)
        m_volumeDirty.store(true);
    else
        pa_operation_unref(operation);
}

void SoundEngine::report(Report state)
{
    if (state == m_reported)
        return;
    const bool first = m_reported == Report::None;
    m_reported = state;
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
    case Report::None:
        break;
    }
}
