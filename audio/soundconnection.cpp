/*
 * Keeps one libpulse context going through waiting, connecting and established, driven from two
 * sides. The owner passes the time to housekeep(), which opens a context when a try is due and
 * drops one that takes too long. libpulse calls onState(), which asks for the server's details or
 * records why the connection fell, and the listener hears the outcome. A failed context stays in
 * place until close(), which also clears the recorded cause, so failureReport() has to be read
 * first.
 */
#include "soundconnection.h"

#include "pulseoperation.h"

#include <pulse/error.h>
#include <pulse/proplist.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {
constexpr qint64 kRetryNs = 500'000'000;
constexpr qint64 kConnectTimeoutNs = 5'000'000'000;
} // namespace

SoundConnection::SoundConnection(Listener &listener)
    : m_identity()
    , m_listener(listener)
{}

std::optional<SoundReport> SoundConnection::housekeep(qint64 nowNs)
{
    // m_retryAtNs starts at 0, so the first call tries at once.
    if (m_state == State::Waiting && nowNs >= m_retryAtNs) {
        return connect(nowNs);
    } else if (m_state == State::Connecting && nowNs - m_startedNs > kConnectTimeoutNs) {
        // A server that accepts the socket but never answers (stopped, overloaded).
        close(nowNs);
        return SoundReport::NotAnswering;
    }
    return std::nullopt;
}

qint64 SoundConnection::nextDueNs() const
{
    switch (m_state) {
    case State::Waiting:
        return m_retryAtNs;
    case State::Connecting:
        // housekeep() gives up only when strictly more than the timeout has passed: a try begun at
        // 2 s is due at 7 s plus 1 ns, since waking at exactly 7 s would do nothing.
        return m_startedNs + kConnectTimeoutNs + 1;
    case State::Established:
        break;
    }
    return -1;
}

std::optional<SoundReport> SoundConnection::failureReport() const
{
    return m_retryWithLess ? std::nullopt : std::optional(m_failure);
}

std::optional<SoundReport> SoundConnection::connect(qint64 nowNs)
{
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, m_identity.applicationName.constData());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, m_identity.applicationId.constData());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, m_identity.iconName.constData());
    if (!m_sharedPool)
        pa_proplist_sets(properties, PA_PROP_CONTEXT_FORCE_DISABLE_SHM, "yes");
    m_context =
        pa_context_new_with_proplist(m_api, m_identity.applicationName.constData(), properties);
    pa_proplist_free(properties);
    m_startedNs = nowNs;
    if (m_context == nullptr) {
        // The one thing that fails here: libpulse could map no pool at all, shared or its own.
        m_retryAtNs = nowNs + kRetryNs;
        // The state is still Waiting, so housekeep() tries again after the pause without a
        // close().
        return SoundReport::MemoryRefused;
    }
    // Set before connecting, because failed() records a cause only in this state.
    m_state = State::Connecting;
    pa_context_set_state_callback(m_context, &SoundConnection::onState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // Read before any further call can overwrite errno.
        const int systemError = errno;
        failed(pa_context_errno(m_context), systemError);
    }
    return std::nullopt;
}

void SoundConnection::failed(int error, int systemError)
{
    // Before the stream is ready, what the system refused is why; later, the server went.
    if (m_state == State::Connecting) {
        // The shared pool is given up only once, so a second protocol error waits the usual pause
        // instead of retrying in a tight loop.
        if (m_sharedPool && error == PA_ERR_PROTOCOL) {
            m_sharedPool = false;
            m_retryWithLess = true;
        } else if (const std::optional<SoundReport> refusal =
                       SoundReports::refusalOf(systemError)) {
            m_failure = *refusal;
        }
    }
    m_listener.connectionFailed();
}

void SoundConnection::close(qint64 nowNs)
{
    if (m_context != nullptr) {
        // Disconnecting ends the context, which would otherwise call onState() and report a
        // failure in the middle of closing.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_state = State::Waiting;
    m_serverKnown = false;
    // Closed at 10 s, the next try is due at 10 s with less, otherwise at 10.5 s. The flag is
    // cleared only after this reads it.
    m_retryAtNs = m_retryWithLess ? nowNs : nowNs + kRetryNs;
    m_retryWithLess = false;
    m_failure = SoundReport::Unavailable;
}

void SoundConnection::onState(pa_context *context, void *self)
{
    auto *connection = static_cast<SoundConnection *>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        // Which server: the figures the stream is tuned to differ.
        release(pa_context_get_server_info(context, &SoundConnection::onServerInfo, connection));
        break;
    }
    case PA_CONTEXT_FAILED: {
        // errno first: it still tells what the system refused the call that failed.
        const int systemError = errno;
        connection->failed(pa_context_errno(context), systemError);
        break;
    }
    case PA_CONTEXT_TERMINATED:
        connection->m_listener.connectionFailed();
        break;
    default:
        break;
    }
}

void SoundConnection::onServerInfo(pa_context *context, const pa_server_info *info, void *self)
{
    auto *connection = static_cast<SoundConnection *>(self);
    if (context != connection->m_context)
        return;
    // PipeWire's PulseAudio server names itself "PulseAudio (on PipeWire x.y.z)".
    connection->m_server.onPipeWire = info != nullptr && info->server_name != nullptr &&
                                      std::strstr(info->server_name, "PipeWire") != nullptr;
    // Goes on even without details; the server then counts as not PipeWire.
    connection->ready();
}

void SoundConnection::ready()
{
    // Tells the listener once per context; close() allows it again.
    if (m_serverKnown)
        return;
    m_serverKnown = true;
    m_listener.connectionReady(m_server);
}
