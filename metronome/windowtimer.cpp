#include "windowtimer.h"

#include <algorithm>
#include <utility>

WindowTimer::WindowTimer(const MediaClock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
    connect(&m_wake, &QTimer::timeout, this, &WindowTimer::onWake);
}

void WindowTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled) {
        restart();
    } else {
        m_wake.stop();
        withdrawTickNotYetDue();
    }
}

void WindowTimer::setInterval(int milliseconds)
{
    milliseconds = std::max(milliseconds, 1);
    if (milliseconds == m_intervalMs)
        return;
    m_intervalMs = milliseconds;
    if (m_enabled)
        restart();
}

ClockReading WindowTimer::dueTime() const
{
    return {m_anchor.epoch, dueFrame(m_tick)};
}

void WindowTimer::withdrawTickNotYetDue()
{
    const std::optional<ClockReading> handled = std::exchange(m_handledDue, std::nullopt);
    if (!handled)
        return;
    const ClockReading now = m_clock.now();
    if (now.epoch == handled->epoch && now.frame < handled->frame)
        Q_EMIT tickWithdrawn();
}

void WindowTimer::restart()
{
    withdrawTickNotYetDue();
    ++m_generation;
    m_anchor = m_clock.now();
    m_tick = 1;
    armForNextTick();
}

void WindowTimer::armForNextTick()
{
    const ClockReading now = m_clock.now();
    if (now.epoch != m_anchor.epoch) {
        // The clock's origin moved (a new sound stream): keep the beat's phase as it stands, so
        // the next tick still fires one lead ahead of where it was going to be.
        m_anchor = {now.epoch, now.frame};
        m_tick = 1;
    }
    const qint64 wakeFrame = dueFrame(m_tick) - m_leadFrames;
    const qint64 waitFrames = std::max<qint64>(wakeFrame - now.frame, 0);
    // Rounded up: waking a little late costs nothing (the lead covers it), waking early would spin.
    m_wake.start(static_cast<int>((waitFrames * 1000 + kFrameRate - 1) / kFrameRate));
}

void WindowTimer::onWake()
{
    if (!m_enabled)
        return;
    ClockReading now = m_clock.now();
    if (now.epoch != m_anchor.epoch) {
        // A new timeline under us: this tick is due one lead from now.
        m_anchor = {now.epoch, now.frame + m_leadFrames - m_tick * periodFrames()};
    }
    const qint64 wakeFrame = dueFrame(m_tick) - m_leadFrames;
    if (now.frame < wakeFrame - kFrameRate / 1000) { // woke early: the system timer was coarse
        armForNextTick();
        return;
    }
    // Ticks whose time has passed while nobody could run them are not made up: only the latest
    // one fires.
    while (dueFrame(m_tick + 1) - m_leadFrames <= now.frame)
        ++m_tick;

    const quint64 generation = m_generation;
    m_handledDue = dueTime();
    Q_EMIT timeout();
    if (!m_enabled || generation != m_generation)
        return; // the handler stopped or restarted the timer
    ++m_tick;
    armForNextTick();
}
