#pragma once

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include <cstdint>

// Hears the volume of our stream change on the server, whoever changed it. Nothing is polled:
// the server sends an event for every change to any program's stream (a subscription cannot name
// one stream), the events of other streams are dropped, and for a change to ours the volume it
// plays at is asked for. So other programs starting, stopping or changing their volume wake
// libpulse's thread even while our beat rests. libpulse's thread only.
class StreamVolumeWatch
{
public:
    class Listener
    {
    public:
        // The volume our stream plays at, as the server reports it after a change.
        virtual void streamVolumeHeard(const pa_cvolume &volume) = 0;

    protected:
        ~Listener() = default;
    };

    explicit StreamVolumeWatch(Listener &listener)
        : m_listener(listener)
    {}
    ~StreamVolumeWatch() { stop(); }
    StreamVolumeWatch(const StreamVolumeWatch &) = delete;
    StreamVolumeWatch &operator=(const StreamVolumeWatch &) = delete;

    // A connection is ready: its change events are asked for.
    void start(pa_context *context);
    // The stream whose changes count, by its index on the server (PA_INVALID_INDEX: none).
    void follow(std::uint32_t streamIndex) { m_index = streamIndex; }
    // The connection goes: nothing more is heard from it.
    void stop();

private:
    static void onEvent(pa_context *context, pa_subscription_event_type_t type, std::uint32_t index,
                        void *self);
    static void onInfo(pa_context *context, const pa_sink_input_info *info, int last, void *self);

    Listener &m_listener;
    pa_context *m_context = nullptr;
    std::uint32_t m_index = PA_INVALID_INDEX;
};
