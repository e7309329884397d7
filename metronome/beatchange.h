#pragma once

#include "beatplan.h"

#include <array>
#include <optional>

// One change of the beat (start, stop, a new period, the accent controls, a reset of the cycle),
// made on the window's thread for a frame of the timeline. The sound thread makes the same change
// for that frame if it gets it in time to change what is heard there, otherwise for the first
// frame it can still change; the window then follows (BeatTimer), so that the beats it counts are
// the beats heard.
struct BeatChange
{
    enum class Kind : quint8
    {
        Running,
        Interval,
        Accent,
        ResetCycle
    };

    Kind kind = Kind::Running;
    qint64 frame = 0; // where it was meant to take effect
    bool running = false;
    int intervalMs = 1000;
    AccentSettings accent;

    static BeatChange run(bool running);
    // As a timer takes it: a millisecond at least.
    static BeatChange interval(int milliseconds);
    static BeatChange accentTo(const AccentSettings &accent);
    static BeatChange resetCycle();

    // Makes the change in `plan` at frame `at`.
    void applyTo(BeatPlan &plan, qint64 at) const;
};

// What the window hands the sound thread: the plan as the sound thread last confirmed it, and the
// changes made since, numbered on from it. A plain value of fixed size: no allocation on either
// thread.
struct BeatChanges
{
    static constexpr int kCapacity = 32;

    BeatPlan base;
    quint64 baseSerial = 0; // the number of the last change in `base`
    std::array<BeatChange, kCapacity> changes{};
    int count = 0; // changes numbered baseSerial + 1 … baseSerial + count

    quint64 lastSerial() const { return baseSerial + static_cast<quint64>(count); }
    // The plan with every change made where it was meant.
    BeatPlan planned() const;
};

// The plan as the sound thread has made it, and the number of the last change in it.
struct BeatConfirmation
{
    quint64 serial = 0;
    BeatPlan plan;

    // `changes` each made where it was meant.
    static BeatConfirmation asMeant(const BeatChanges &changes)
    {
        return {changes.lastSerial(), changes.planned()};
    }
};

// Brings `confirmation` up to date with `changes`: each change not in it yet is made at its frame,
// or at `earliest` when its frame has passed. Returns whether anything changed.
bool applyChanges(BeatConfirmation &confirmation, const BeatChanges &changes, qint64 earliest);

// The window's side of the changes: the plan as meant (every change at its frame, the beats
// counted since), what has been handed over and not yet confirmed, and the confirmations taken in.
class PlannedChanges
{
public:
    PlannedChanges();

    // The plan the window keeps: as confirmed, then the changes since as meant.
    const BeatPlan &plan() const { return m_plan; }
    BeatPlan &plan() { return m_plan; }
    // What to hand the sound thread.
    const BeatChanges &changes() const { return m_changes; }

    // Makes `change` at its frame and keeps it for the next hand-over.
    void make(const BeatChange &change);
    // Takes in what the sound thread made of the changes: the plan is made again from it, and
    // counts no beat yet (the caller counts them to its now). Nothing: no sound thread plays
    // them, and every change stands as meant. Whether it was news.
    bool follow(const std::optional<BeatConfirmation> &confirmation);

private:
    void replay();

    BeatChanges m_changes;
    BeatPlan m_plan;
};
