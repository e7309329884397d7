#pragma once

#include "metronome/soundservice.h"

#include <QList>

#include <atomic>
#include <limits>
#include <optional>

// The CPU clock, which a test may stop (as the timeline waits for a sound server that stopped
// answering) and move on to the frames it chooses; it counts how often it is read. It never goes
// back: it runs on from where it stood.
class StoppableClock final : public MediaClock
{
public:
    qint64 now() const override
    {
        ++reads;
        return stoppedAt ? *stoppedAt : m_steady.now() + m_offset;
    }
    void stop() { stoppedAt = now(); }
    // Stands at `frame` until restart(): a test that decides by a frame holds the clock there,
    // so that no pause of its thread moves the timeline on meanwhile.
    void stopAt(qint64 frame) { stoppedAt = frame; }
    // Runs on from the frame it stands at.
    void restart()
    {
        if (!stoppedAt)
            return;
        m_offset = *stoppedAt - m_steady.now();
        stoppedAt.reset();
    }

    std::optional<qint64> stoppedAt;
    mutable std::atomic<qint64> reads{0};

private:
    SteadyClock m_steady;
    qint64 m_offset = 0;
};

// Records what the window asks of the sound system, on the CPU clock.
class FakeSoundService final : public SoundService
{
public:
    const MediaClock &clock() const override { return m_clock; }
    qint64 commitLead() const override { return lead; }
    // Makes the changes as a sound thread does that gets them `handOffDelay` frames after they
    // were made (when set): a change whose frame has passed by then is made then.
    void play(const BeatChanges &changes) override
    {
        const qint64 earliest =
            handOffDelay ? m_clock.now() + *handOffDelay : std::numeric_limits<qint64>::min();
        applyChanges(m_confirmed, changes, earliest);
        schedules.append(m_confirmed.plan.schedule());
    }
    std::optional<BeatConfirmation> confirmed() override { return m_confirmed; }
    void setVolume(quint16 level) override { volumes.append(level); }
    void onVolumeSetElsewhere(VolumeListener listener) override
    {
        volumeListener = std::move(listener);
    }
    void beep(Beep kind) override { beeps.append(kind); }

    QList<BeatSchedule> schedules;
    QList<quint16> volumes;
    QList<Beep> beeps;
    // What the window listens with for a volume set elsewhere: a test calls it as the sound
    // layer would.
    VolumeListener volumeListener;
    qint64 lead = 0;
    std::optional<qint64> handOffDelay;

    StoppableClock &stoppableClock() { return m_clock; }

private:
    StoppableClock m_clock;
    BeatConfirmation m_confirmed;
};
