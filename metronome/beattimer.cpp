#include "beattimer.h"

BeatTimer::BeatTimer(SoundService &output, QObject *parent)
    : QObject(parent)
    , m_output(output)
{
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
    connect(&m_wake, &QTimer::timeout, this, &BeatTimer::onWake);
}

qint64 BeatTimer::changeTime() const
{
    return m_output.clock().now() + m_output.commitLead();
}

void BeatTimer::setEnabled(bool enabled)
{
    if (enabled == m_plan.isRunning())
        return;
    m_plan.setRunning(changeTime(), enabled);
    if (!enabled) // a beat counted but not heard yet is not shown once stopped
        m_signalled = m_plan.lastBeat() ? m_plan.lastBeat()->serial : 0;
    changed();
}

void BeatTimer::setInterval(int milliseconds)
{
    if (timerIntervalMs(milliseconds) == m_plan.intervalMs())
        return;
    m_plan.setInterval(changeTime(), milliseconds);
    changed();
}

void BeatTimer::setAccent(const AccentSettings &accent)
{
    if (accent == m_plan.accent())
        return;
    m_plan.setAccent(changeTime(), accent);
    changed();
}

void BeatTimer::resetCycle()
{
    m_plan.resetCycle(changeTime());
    changed();
}

void BeatTimer::changed()
{
    m_output.play(m_plan.schedule());
    arm();
}

void BeatTimer::arm()
{
    // Wake for the beat counted but not shown yet, else for the next beat due.
    std::optional<qint64> wakeAt;
    const auto &last = m_plan.lastBeat();
    if (m_plan.isRunning() && last && last->serial > m_signalled)
        wakeAt = last->frame;
    else
        wakeAt = m_plan.nextDue();
    if (!wakeAt) {
        m_wake.stop();
        return;
    }
    m_wake.start(wakeDelayMs(*wakeAt - m_output.clock().now()));
}

void BeatTimer::onWake()
{
    const qint64 now = m_output.clock().now();
    m_plan.countDue(now);
    const auto &last = m_plan.lastBeat();
    if (m_plan.isRunning() && last && last->serial > m_signalled && last->frame <= now) {
        m_signalled = last->serial;
        Q_EMIT timeout();
    }
    arm();
}
