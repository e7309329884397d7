#pragma once

#include "metronome/soundservice.h"

#include <QList>

#include <atomic>
#include <limits>
#include <optional>
#include <utility>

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
    // were made, with `taken` frames ahead of what is heard past recall (when either is set): each
    // takes effect from there. While held, it keeps only the latest changes, as the sound thread
    // takes only the latest request.
    void play(const BeatChanges &changes) override
    {
        if (m_held) {
            m_waiting = changes;
            return;
        }
        const qint64 earliest = handOffDelay || taken > 0
                                    ? m_clock.now() + handOffDelay.value_or(0) + taken
                                    : std::numeric_limits<qint64>::min();
        make(changes, earliest);
    }
    ConfirmationNews confirmed() override
    {
        if (!m_news || newsHeld)
            return ConfirmationNews::noNews();
        m_news = false;
        return ConfirmationNews::news(m_made);
    }
    // As a sound thread kept from running: it plays, but takes no changes and says nothing.
    void hold() { m_held = true; }
    // It runs again, and makes the latest changes where it can still change what is heard.
    void resume()
    {
        m_held = false;
        if (m_waiting)
            make(*std::exchange(m_waiting, std::nullopt), m_clock.now() + lead);
    }
    // As a sound thread whose stream has started and has not placed its sound yet (`placing`
    // set): it says so with what it makes, until placed() moves the first beat to `earliest`
    // where it came sooner.
    void placed(qint64 earliest)
    {
        placing = false;
        m_made.plan.delayFirstBeat(std::numeric_limits<qint64>::min(), earliest);
        m_made.placing = false;
        m_news = true;
    }
    // The plan as made here: what is played.
    const BeatConfirmation &made() const { return m_made; }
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
    qint64 taken = 0;
    bool placing = false;
    // As a sound thread that made the changes but has not said so yet.
    bool newsHeld = false;

    StoppableClock &stoppableClock() { return m_clock; }

private:
    void make(const BeatChanges &changes, qint64 earliest)
    {
        applyChanges(m_made, changes, earliest);
        m_made.placing = placing;
        schedules.append(m_made.plan.schedule());
        m_news = true;
    }

    StoppableClock m_clock;
    BeatConfirmation m_made;
    bool m_news = false;
    bool m_held = false;
    std::optional<BeatChanges> m_waiting;
};
