#pragma once

#include "mediaclock.h"

#include <QObject>
#include <QTimer>

// A periodic timer with the semantics the window's handlers rely on: enabling a running timer or
// setting an unchanged interval disturbs nothing; a different interval restarts the count so that
// the next tick comes one full new interval after the change; the first tick comes one full
// interval after enabling; a tick that comes late is not made up.
//
// Unlike a plain QTimer, tick n is due at anchor + n × interval on the given clock, never at
// "last tick + interval", so the ticks never drift.
class AnchoredTimer : public QObject
{
    Q_OBJECT

public:
    explicit AnchoredTimer(const MediaClock &clock, QObject *parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int interval() const { return m_intervalMs; }
    void setInterval(int milliseconds);
    // When the tick being handled was due: valid inside the timeout() handler.
    qint64 dueTime() const { return dueFrame(m_tick); }

Q_SIGNALS:
    void timeout();

private:
    qint64 dueFrame(qint64 tick) const { return m_anchor + tick * m_intervalMs * kFramesPerMs; }
    void restart();
    void armForNextTick();
    void onWake();

    const MediaClock &m_clock;
    QTimer m_wake;
    bool m_enabled = false;
    int m_intervalMs = 1000;
    qint64 m_anchor = 0;
    qint64 m_tick = 0;
    quint64 m_generation = 0; // bumped by every restart, so a handler's restart is noticed
};
