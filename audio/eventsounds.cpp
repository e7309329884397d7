#include "eventsounds.h"

#include <canberra.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
// A few alerts may wait; more only pile up while the server is stuck.
constexpr std::size_t kMaxWaiting = 4;
constexpr std::chrono::seconds kCloseWait{1};

const char *eventId(EventSounds::Kind kind)
{
    switch (kind) {
    case EventSounds::Kind::Error:
        return "dialog-error";
    case EventSounds::Kind::Information:
        return "dialog-information";
    }
    return "dialog-information";
}
} // namespace

// Shared by the owner and the thread, so that a thread stuck in libcanberra can be left behind.
struct EventSoundsWorker
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<EventSounds::Kind> waiting;
    SoundIdentity identity;
    bool stopping = false;
    bool finished = false;

    void run();
};

void EventSoundsWorker::run()
{
    ca_context *context = nullptr;
    bool contextTried = false;
    for (;;) {
        EventSounds::Kind kind{};
        SoundIdentity player;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return stopping || !waiting.empty(); });
            if (stopping)
                break;
            kind = waiting.front();
            waiting.pop_front();
            player = identity;
        }
        if (!contextTried) {
            contextTried = true;
            if (ca_context_create(&context) == CA_SUCCESS) {
                // The desktop's sound server only: other back-ends would print to the terminal
                // or open a sound card behind the server's back.
                ca_context_set_driver(context, "pulse");
            }
        }
        if (context != nullptr) {
            ca_context_change_props(context, CA_PROP_APPLICATION_NAME,
                                    player.applicationName.constData(), CA_PROP_APPLICATION_ID,
                                    player.applicationId.constData(), CA_PROP_APPLICATION_ICON_NAME,
                                    player.iconName.constData(), nullptr);
            ca_context_play(context, 0, CA_PROP_EVENT_ID, eventId(kind), nullptr);
        }
    }
    if (context != nullptr)
        ca_context_destroy(context);
    const std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
}

EventSounds::EventSounds(const SoundIdentity &identity)
    : m_worker(std::make_shared<EventSoundsWorker>())
{
    m_worker->identity = identity;
}

void EventSounds::setIdentity(const SoundIdentity &identity)
{
    const std::lock_guard lock(m_worker->mutex);
    m_worker->identity = identity;
}

EventSounds::~EventSounds()
{
    if (!m_started)
        return;
    std::unique_lock lock(m_worker->mutex);
    m_worker->stopping = true;
    m_worker->changed.notify_all();
    // A thread stuck on a hung server is left to finish on its own.
    m_worker->changed.wait_for(lock, kCloseWait, [this] { return m_worker->finished; });
}

void EventSounds::play(Kind kind)
{
    if (!m_started) {
        // Most runs never show a message: no thread until one is heard.
        m_started = true;
        std::thread([worker = m_worker] { worker->run(); }).detach();
    }
    const std::lock_guard lock(m_worker->mutex);
    if (m_worker->waiting.size() >= kMaxWaiting)
        return;
    m_worker->waiting.push_back(kind);
    m_worker->changed.notify_all();
}
