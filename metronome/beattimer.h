#pragma once

#include "beatchange.h"
#include "soundservice.h"

#include <QObject>
#include <QTimer>

#include <limits>

// The beat timer: a periodic timer whose beats are planned ahead. Every change (start, stop, a new
// period, the accent controls, a reset of the cycle) is made at the moment the user made it and
// handed to the output at once; it takes effect just past what the output can still change, and a
// start's or a new period's beats count from that moment, so the output can play each beat on its
// exact frame however busy this thread is. Should the output get a change too late for its moment,
// it makes it as soon as it can and says so; the plan here follows, so the beats counted are the
// beats heard. The timer wakes when a beat is heard, to let the window show it, and when a Stop is
// heard, to let it put the beat at rest: on an output with a long delay (Bluetooth headphones)
// the beats already on their way when Stop is clicked are heard, and shown, before that, each for
// a screen frame at least.
class BeatTimer : public QObject
{
    Q_OBJECT

public:
    explicit BeatTimer(SoundService &output, QObject *parent = nullptr);

    bool isEnabled() const { return plan().isRunning(); }
    void setEnabled(bool enabled);
    int interval() const { return plan().intervalMs(); }
    void setInterval(int milliseconds);
    void setAccent(const AccentSettings &accent);
    void resetCycle();

    const BeatPlan &plan() const { return m_changes.plan(); }
    // The beat signalled last (timeout()).
    const CountedBeat &shownBeat() const { return m_shown; }
    // Where the timeline stood when that beat was signalled: the rest comes a screen frame later
    // at the least.
    qint64 shownAt() const { return m_shownAt; }

Q_SIGNALS:
    // A beat is being heard: shownBeat() is that beat. Beats that came while this thread was held
    // up are counted all the same, and only the latest of them is signalled.
    void timeout();
    // The Stop is being heard: no beat comes until the next start.
    void cameToRest();

private:
    void make(BeatChange change);
    void handOver();
    void follow();
    void arm();
    void onWake();
    // Whether `beat` is shown only once the output has said how it made it: what is heard then
    // may not be what the plan here has.
    bool awaitsOutput(const CountedBeat &beat) const;
    // When the rest may be shown: where the Stop is heard, and not before the last beat shown
    // has been seen.
    qint64 restDue() const;

    SoundService &m_output;
    PlannedChanges m_changes;
    QTimer m_wake;
    qint64 m_signalled = 0; // serial of the last beat signalled
    CountedBeat m_shown;
    qint64 m_shownAt = std::numeric_limits<qint64>::min() / 2; // the timeline when it was signalled
    bool m_restSignalled = true;                               // since the last Stop was heard
    qint64 m_lastWake = -1;                                    // the timeline at the last wake-up
    int m_stalledWakes = 0;          // wake-ups in a row that found the timeline where it was
    bool m_beatAwaitsOutput = false; // a beat is due that awaitsOutput()
};
