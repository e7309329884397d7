#pragma once

#include <QObject>
#include <QTimer>

// A periodic window timer with the semantics the window's handlers rely on: enabling a running
// timer or setting an unchanged interval disturbs nothing; a different interval restarts the
// count, so that the next tick comes one full new interval after the change; the first tick
// comes one full interval after enabling. For the hold timer, whose ticks need no grid (the beat
// keeps its own, metronome/beatplan.h).
class WindowTimer : public QObject
{
    Q_OBJECT

public:
    explicit WindowTimer(QObject *parent = nullptr);

    bool isEnabled() const { return m_timer.isActive(); }
    void setEnabled(bool enabled);
    int interval() const { return m_timer.interval(); }
    // Milliseconds to the next tick (-1 when disabled).
    int remainingTime() const { return m_timer.remainingTime(); }
    void setInterval(int milliseconds);

Q_SIGNALS:
    void timeout();

private:
    QTimer m_timer;
};
