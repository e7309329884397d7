#pragma once

#include "audio/servertraits.h"
#include "audio/soundidentity.h"
#include "audio/soundreports.h"

#include <QByteArray>

#include <pulse/context.h>
#include <pulse/introspect.h>

#include <optional>

// The connection to the sound server: made in the background, tried again every half second while
// there is no server, given up when a server takes the connection but does not bring it to a
// playing stream within a few seconds. On the way it tells which server it is and the default
// sink's sample format. Runs on libpulse's thread.
//
// Its buffers take a pool of 64 MiB of address space, and a pool shared with the server maps the
// server's pool of as much beside it. Where the address space is limited (ulimit -v) and that
// mapping fails, the server's answers cannot be read and the connection falls with a protocol
// error: it is made again at once, and from then on, with a pool of its own only, as paplay does
// when its pool cannot be shared. A connection the system refused its memory or files (ulimit -v,
// ulimit -n) reports that rather than a missing server.
class SoundConnection
{
public:
    enum class State
    {
        Waiting,     // for the next try
        Connecting,  // asked, and the stream not ready yet
        Established, // the owner's stream is ready on it
    };

    // What the connection tells its owner, on libpulse's thread.
    class Listener
    {
    public:
        virtual void connectionReady(const ServerTraits &server) = 0;
        // The connection failed or closed: the owner tears it down outside libpulse's callback.
        virtual void connectionFailed() = 0;

    protected:
        ~Listener() = default;
    };

    explicit SoundConnection(Listener &listener);

    // Who connects: set before the first connection is tried.
    void setIdentity(const SoundIdentity &identity) { m_identity = identity; }

    void setApi(pa_mainloop_api *api) { m_api = api; }
    State state() const { return m_state; }
    pa_context *context() const { return m_context; }
    const ServerTraits &server() const { return m_server; }

    // Connects when a try is due, gives up a connection the server does not answer; returns what
    // to report, if anything.
    std::optional<SoundReport> housekeep(qint64 nowNs);
    // What to report of the connection's failure, before it is closed: nothing when it is made
    // again at once with less.
    std::optional<SoundReport> failureReport() const;
    // When housekeep() has something to do next; -1 for never.
    qint64 nextDueNs() const;
    // The owner's stream is ready: the connection has done its work.
    void established() { m_state = State::Established; }
    // Closes the connection; the next try comes after the usual pause.
    void close(qint64 nowNs);

private:
    static void onState(pa_context *context, void *self);
    static void onServerInfo(pa_context *context, const pa_server_info *info, void *self);
    std::optional<SoundReport> connect(qint64 nowNs);
    // `error` libpulse's, `systemError` the errno of the call that failed.
    void failed(int error, int systemError);
    void ready();

    SoundIdentity m_identity;
    Listener &m_listener;
    pa_mainloop_api *m_api = nullptr;
    pa_context *m_context = nullptr;
    State m_state = State::Waiting;
    ServerTraits m_server;
    bool m_serverKnown = false;
    bool m_sharedPool = true;     // until sharing it failed once
    bool m_retryWithLess = false; // the failure was the shared pool's: made again at once
    SoundReport m_failure = SoundReport::Unavailable; // what else the failure is
    qint64 m_retryAtNs = 0;
    qint64 m_startedNs = 0;
};
