/*
 * Wraps one PulseAudio playback stream. open() creates it and registers static callbacks with
 * `this` as their user data, and these turn libpulse's events into Listener calls. Requests such
 * as corking and flushing go the other way, and nothing here waits for their outcome. Once the
 * stream is ready, and after each move, describeSink() queries the sink and onSinkInfo() passes
 * the figures on. close() undoes all this in an order that keeps late callbacks from reaching the
 * object.
 */
#include "playbackstream.h"

#include "pulseoperation.h"

#include <pulse/proplist.h>

bool PlaybackStream::open(pa_context *context, const ServerTraits &server,
                          const SoundIdentity &identity, const pa_cvolume &volume)
{
    const pa_sample_spec spec = server.sampleSpec();
    pa_proplist *properties = pa_proplist_new();
    // "music", not "event": event streams share the desktop's alert volume and may be muted or
    // ducked with the system sounds, which is not what a user practising with the beat expects.
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, identity.applicationName.constData());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, identity.applicationId.constData());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, identity.iconName.constData());
    m_stream = pa_stream_new_with_proplist(context, identity.streamName.constData(), &spec, nullptr,
                                           properties);
    // The stream holds its own copy of the properties, so the list is freed whether or not a
    // stream was made.
    pa_proplist_free(properties);
    if (m_stream == nullptr)
        return false;
    m_context = context;
    m_queue.emplace(m_stream);
    pa_stream_set_state_callback(m_stream, &PlaybackStream::onState, this);
    pa_stream_set_write_callback(m_stream, &PlaybackStream::onWrite, this);
    pa_stream_set_underflow_callback(m_stream, &PlaybackStream::onUnderflow, this);
    pa_stream_set_suspended_callback(m_stream, &PlaybackStream::onSuspended, this);
    pa_stream_set_moved_callback(m_stream, &PlaybackStream::onMoved, this);
    // Corked until the engine's decision says otherwise, once the stream is ready.
    const auto flags =
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_START_UNMUTED | PA_STREAM_START_CORKED;
    const pa_buffer_attr buffer = server.bufferAttributes();
    // The null device leaves the choice of sink to the server. True means only that the request
    // went out: success or failure of the connection arrives later in onState().
    return pa_stream_connect_playback(m_stream, nullptr, &buffer,
                                      static_cast<pa_stream_flags_t>(flags), &volume, nullptr) >= 0;
}

void PlaybackStream::close()
{
    m_queue.reset();
    if (m_sinkQuery != nullptr) {
        // Dropping the reference alone would leave the query running, and onSinkInfo() could then
        // be called with a destroyed object.
        pa_operation_cancel(m_sinkQuery);
        pa_operation_unref(m_sinkQuery);
        m_sinkQuery = nullptr;
    }
    if (m_stream == nullptr)
        return;
    // Callbacks come off before the disconnect, which itself ends the stream: onState() would
    // otherwise report a deliberate close as streamFailed().
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(m_stream, nullptr, nullptr);
    pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PlaybackStream::setCorked(bool corked)
{
    if (m_stream != nullptr)
        release(pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr));
}

void PlaybackStream::setBufferAttributes(const pa_buffer_attr &buffer)
{
    if (m_stream != nullptr)
        release(pa_stream_set_buffer_attr(m_stream, &buffer, nullptr, nullptr));
}

void PlaybackStream::flush()
{
    if (m_stream != nullptr)
        release(pa_stream_flush(m_stream, nullptr, nullptr));
}

std::size_t PlaybackStream::writableBytes() const
{
    if (m_stream == nullptr)
        return 0;
    // libpulse signals an error with the largest size_t, which a caller would take for nearly
    // endless room.
    const std::size_t bytes = pa_stream_writable_size(m_stream);
    return bytes == static_cast<std::size_t>(-1) ? 0 : bytes;
}

void PlaybackStream::onState(pa_stream *stream, void *self)
{
    auto *playback = static_cast<PlaybackStream *>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        // The listener hears first. Should it close the stream in this call, describeSink() finds
        // m_stream null and does nothing.
        playback->m_listener.streamReady();
        playback->describeSink();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        playback->m_listener.streamFailed();
        break;
    default:
        break;
    }
}

void PlaybackStream::onWrite(pa_stream *, size_t bytes, void *self)
{
    static_cast<PlaybackStream *>(self)->m_listener.streamWants(bytes);
}

void PlaybackStream::onUnderflow(pa_stream *, void *self)
{
    static_cast<PlaybackStream *>(self)->m_listener.streamRanDry();
}

void PlaybackStream::onSuspended(pa_stream *stream, void *self)
{
    // A negative result is an error and counts as not suspended.
    static_cast<PlaybackStream *>(self)->m_listener.streamSuspended(pa_stream_is_suspended(stream) >
                                                                    0);
}

void PlaybackStream::onMoved(pa_stream *, void *self)
{
    static_cast<PlaybackStream *>(self)->describeSink();
}

void PlaybackStream::describeSink()
{
    if (m_stream == nullptr || m_context == nullptr)
        return;
    // After a move, a query still under way would describe the sink just left, so only the newest
    // one is kept.
    if (m_sinkQuery != nullptr) {
        pa_operation_cancel(m_sinkQuery);
        pa_operation_unref(m_sinkQuery);
    }
    m_sinkQuery = pa_context_get_sink_info_by_index(m_context, pa_stream_get_device_index(m_stream),
                                                    &PlaybackStream::onSinkInfo, this);
}

void PlaybackStream::onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *self)
{
    auto *playback = static_cast<PlaybackStream *>(self);
    // Nonzero marks the end of the answer, or a failure if negative. The sink's figures come in an
    // earlier call with zero, so the operation is kept until this one.
    if (eol != 0) {
        release(playback->m_sinkQuery);
        playback->m_sinkQuery = nullptr;
        return;
    }
    if (info == nullptr)
        return;
    // Microseconds to frames, multiplying before the division to keep precision: at a rate of
    // 48000, a latency of 20000 would give 960.
    playback->m_listener.streamSinkDescribed(
        ServerTraits::rewinds(*info), static_cast<qint64>(info->latency) * kFrameRate / 1'000'000);
}
