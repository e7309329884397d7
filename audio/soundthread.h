#pragma once

#include <QtGlobal>

#include <pulse/mainloop-api.h>

#include <functional>

struct pa_threaded_mainloop;

// libpulse's own thread, with the two events the sound engine runs on besides libpulse's
// callbacks: a timer it arms for its next due time, and a wake-up any thread can give through an
// eventfd. The thread raises itself to a real-time priority where the system allows it.
class SoundThread
{
public:
    // What runs on the thread.
    class Handler
    {
    public:
        // Before the thread runs: the main loop the handler's libpulse objects will use.
        virtual void starting(pa_mainloop_api *api) = 0;
        virtual void timerDue() = 0;
        virtual void woken() = 0;

    protected:
        ~Handler() = default;
    };

    explicit SoundThread(Handler &handler);
    ~SoundThread();
    SoundThread(const SoundThread &) = delete;
    SoundThread &operator=(const SoundThread &) = delete;

    // Starts the thread; false when libpulse could not.
    bool start();
    // Runs `last` on the thread's side of its lock, then stops the thread.
    void stop(const std::function<void()> &last);
    bool isRunning() const { return m_loop != nullptr; }

    // Any thread: woken() runs soon on the thread.
    void wake();
    // Any thread but this one: the thread waits from hold() to release(), as on a machine so busy
    // that it does not run; for tests of what comes late.
    void hold();
    void release();
    // The thread: timerDue() runs at CPU time `atNs` (now if past); never for -1.
    void armAt(qint64 atNs);

private:
    static void onTimer(pa_mainloop_api *api, pa_time_event *event, const struct timeval *,
                        void *self);
    static void onWake(pa_mainloop_api *api, pa_io_event *event, int fd, pa_io_event_flags flags,
                       void *self);

    Handler &m_handler;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_mainloop_api *m_api = nullptr;
    pa_time_event *m_timer = nullptr;
    pa_io_event *m_wakeEvent = nullptr;
    int m_wakeFd = -1;
    bool m_priorityRaised = false;
};
