#pragma once

#include "beatplan.h"
#include "soundservice.h"

#include <QObject>
#include <QTimer>

// The beat timer: a periodic timer whose beats are planned ahead. Every change (start, stop, a new
// period, the accent controls, a reset of the cycle) is handed to the sound output at once as the
// new plan, so the output can play each beat on its exact frame however busy this thread is. The
// timer wakes when a beat is heard, to let the window show it.
class BeatTimer : public QObject
{
    Q_OBJECT

public:
    explicit BeatTimer(SoundService &output, QObject *parent = nullptr);

    bool isEnabled() const { return m_plan.isRunning(); }
    void setEnabled(bool enabled);
    int interval() const { return m_plan.intervalMs(); }
    void setInterval(int milliseconds);
    void setAccent(const AccentSettings &accent);
    void resetCycle();

    const BeatPlan &plan() const { return m_plan; }

Q_SIGNALS:
    // A beat is being heard: plan().lastBeat() is that beat. Beats that came while this thread was
    // held up are counted all the same, and only the latest of them is signalled.
    void timeout();

private:
    // The moment a change made now takes effect: what the output has committed is past recall.
    qint64 changeTime() const;
    void changed();
    void arm();
    void onWake();

    SoundService &m_output;
    BeatPlan m_plan;
    QTimer m_wake;
    qint64 m_signalled = 0; // serial of the last beat signalled
};
