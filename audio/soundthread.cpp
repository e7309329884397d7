#include "soundthread.h"

#include "audio/streamclock.h"

#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The thread that feeds the stream gets a real-time priority where the system allows it (a
// privileged user, or a raised RTPRIO limit), so that a busy machine does not delay a rewrite.
// Where it does not, it keeps its normal priority: the second of sound ahead covers for it.
void raiseThreadPriority()
{
    sched_param parameters{};
    parameters.sched_priority = std::min(5, sched_get_priority_max(SCHED_RR));
    pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &parameters);
}

} // namespace

SoundThread::SoundThread(Handler &handler)
    : m_handler(handler)
    , m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{}

SoundThread::~SoundThread()
{
    stop([] {});
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool SoundThread::start()
{
    if (m_loop != nullptr)
        return true;
    if (m_wakeFd < 0)
        return false;
    m_loop = pa_threaded_mainloop_new();
    if (m_loop == nullptr)
        return false;
    m_api = pa_threaded_mainloop_get_api(m_loop);
    timeval now{};
    pa_gettimeofday(&now);
    m_timer = m_api->time_new(m_api, &now, &SoundThread::onTimer, this);
    m_wakeEvent = m_api->io_new(m_api, m_wakeFd, PA_IO_EVENT_INPUT, &SoundThread::onWake, this);
    pa_threaded_mainloop_set_name(m_loop, "metronome-sound");
    m_handler.starting(m_api);
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        m_api->time_free(m_timer);
        m_api->io_free(m_wakeEvent);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        m_timer = nullptr;
        m_wakeEvent = nullptr;
        return false;
    }
    return true;
}

void SoundThread::stop(const std::function<void()> &last)
{
    if (m_loop == nullptr)
        return;
    pa_threaded_mainloop_lock(m_loop);
    last();
    m_api->time_free(m_timer);
    m_api->io_free(m_wakeEvent);
    m_timer = nullptr;
    m_wakeEvent = nullptr;
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

void SoundThread::wake()
{
    const quint64 one = 1;
    // Non-blocking: a full counter only means a wake-up is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void SoundThread::hold()
{
    if (m_loop != nullptr)
        pa_threaded_mainloop_lock(m_loop);
}

void SoundThread::release()
{
    if (m_loop != nullptr)
        pa_threaded_mainloop_unlock(m_loop);
}

void SoundThread::armAt(qint64 atNs)
{
    if (m_timer == nullptr)
        return;
    if (atNs < 0) {
        m_api->time_restart(m_timer, nullptr); // nothing to wait for: no wake-ups
        return;
    }
    const qint64 waitUs = std::max<qint64>(atNs - StreamClock::cpuNanoseconds(), 0) / 1000;
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(waitUs));
    m_api->time_restart(m_timer, &when);
}

void SoundThread::onTimer(pa_mainloop_api *, pa_time_event *, const timeval *, void *self)
{
    auto *thread = static_cast<SoundThread *>(self);
    if (!thread->m_priorityRaised) {
        thread->m_priorityRaised = true;
        raiseThreadPriority();
    }
    thread->m_handler.timerDue();
}

void SoundThread::onWake(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags, void *self)
{
    quint64 count = 0;
    [[maybe_unused]] const ssize_t got = ::read(fd, &count, sizeof count);
    static_cast<SoundThread *>(self)->m_handler.woken();
}
