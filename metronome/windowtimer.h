#pragma once

#include "mediaclock.h"

#include <QObject>
#include <QTimer>

#include <optional>

// A periodic timer with the semantics the window's handlers rely on: enabling a running timer or
// setting an unchanged interval disturbs nothing; a different interval restarts the count so that
// the next tick comes one full new interval after the change; the first tick comes one full
// interval after enabling; a tick that comes late is not made up.
//
// Unlike a plain QTimer, tick n is due at anchor + n × interval on the given clock, never at
// "last tick + interval", so the ticks never drift. With a lead, each tick fires that many frames
// before it is due, so that the handler can place its sound exactly on dueTime().
class WindowTimer : public QObject
{
    Q_OBJECT

public:
    explicit WindowTimer(const MediaClock &clock, QObject *parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int interval() const { return m_intervalMs; }
    void setInterval(int milliseconds);
    void setLead(qint64 frames) { m_leadFrames = frames; }

    // When the tick being handled is due: valid inside the timeout() handler.
    ClockReading dueTime() const;

Q_SIGNALS:
    void timeout();
    // The tick last handled was not due yet when the timer stopped or restarted: on this
    // timeline it never came, so what its handler scheduled for dueTime() should be dropped.
    void tickWithdrawn();

private:
    qint64 periodFrames() const { return qint64{m_intervalMs} * kFrameRate / 1000; }
    qint64 dueFrame(qint64 tick) const { return m_anchor.frame + tick * periodFrames(); }
    void restart();
    void withdrawTickNotYetDue();
    void armForNextTick();
    void onWake();

    const MediaClock &m_clock;
    QTimer m_wake;
    bool m_enabled = false;
    int m_intervalMs = 1000;
    qint64 m_leadFrames = 0;
    ClockReading m_anchor;
    qint64 m_tick = 0;
    quint64 m_generation = 0; // bumped by every restart, so a handler's restart is noticed
    std::optional<ClockReading> m_handledDue; // the last tick handled, until it is due
};
