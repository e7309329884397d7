/*
 * Passes only real changes on to a QTimer, since start() on a running one would begin its count
 * again.
 */
#include "windowtimer.h"

#include "mediaclock.h"

WindowTimer::WindowTimer(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &WindowTimer::timeout);
}

void WindowTimer::setEnabled(bool enabled)
{
    if (enabled == m_timer.isActive())
        return;
    if (enabled)
        m_timer.start();
    else
        m_timer.stop();
}

void WindowTimer::setInterval(int milliseconds)
{
    // Clamped before the comparison, so 0 on a timer already at 1 counts as unchanged.
    milliseconds = timerIntervalMs(milliseconds);
    if (milliseconds == m_timer.interval())
        return;
    m_timer.setInterval(milliseconds); // restarts a running timer
}
