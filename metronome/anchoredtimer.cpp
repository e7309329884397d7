#include "anchoredtimer.h"

#include <algorithm>

AnchoredTimer::AnchoredTimer(const MediaClock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
    connect(&m_wake, &QTimer::timeout, this, &AnchoredTimer::onWake);
}

void AnchoredTimer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled)
        restart();
    else
        m_wake.stop();
}

void AnchoredTimer::setInterval(int milliseconds)
{
    milliseconds = std::max(milliseconds, 1);
    if (milliseconds == m_intervalMs)
        return;
    m_intervalMs = milliseconds;
    if (m_enabled)
        restart();
}

void AnchoredTimer::restart()
{
    ++m_generation;
    m_anchor = m_clock.now();
    m_tick = 1;
    armForNextTick();
}

void AnchoredTimer::armForNextTick()
{
    const qint64 waitFrames = std::max<qint64>(dueFrame(m_tick) - m_clock.now(), 0);
    // Rounded up: waking a little late costs nothing, waking early would spin.
    m_wake.start(static_cast<int>((waitFrames + kFramesPerMs - 1) / kFramesPerMs));
}

void AnchoredTimer::onWake()
{
    if (!m_enabled)
        return;
    const qint64 now = m_clock.now();
    if (now < dueFrame(m_tick) - kFramesPerMs) { // woke early: the system timer was coarse
        armForNextTick();
        return;
    }
    // Ticks whose time has passed while nobody could run them are not made up: only the latest
    // one fires.
    while (dueFrame(m_tick + 1) <= now)
        ++m_tick;

    const quint64 generation = m_generation;
    Q_EMIT timeout();
    if (!m_enabled || generation != m_generation)
        return; // the handler stopped or restarted the timer
    ++m_tick;
    armForNextTick();
}
