#pragma once

#include "beatplan.h"

#include <array>
#include <optional>
#include <vector>

// One change of the beat (start, stop, a new period, the accent controls, a reset of the cycle),
// made on the window's thread at a moment of the timeline: the moment the window took the user's
// event. A start's first beat comes a period after that moment, a new period's next beat a new
// period after it, as the listener hears them. The change itself takes effect at the first frame
// the output can still change, which only the sound thread knows for sure: the window reckons it
// by the commit lead, and follows what the sound thread made of it (BeatTimer), so that the beats
// it counts are the beats heard.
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
    qint64 madeAt = 0; // the moment it was made
    qint64 frame = 0;  // where the window reckoned it would take effect
    bool running = false;
    int intervalMs = 1000;
    AccentSettings accent;

    static BeatChange run(bool running);
    // As a timer takes it: a millisecond at least.
    static BeatChange interval(int milliseconds);
    static BeatChange accentTo(const AccentSettings &accent);
    static BeatChange resetCycle();

    // Makes the change in `plan`, taking effect at frame `at` (not before madeAt).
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
    // The output has started and does not know yet where its sound lands: nothing of it is heard
    // until it does, and it may still move the first beat to where it can be heard.
    bool placing = false;
};

// What the output says of the changes handed over, each time it is asked.
class ConfirmationNews
{
public:
    enum class Kind : quint8
    {
        NothingPlays, // no sound layer, or no sound thread: the changes stand as meant
        NoNews,       // it plays them, and has made nothing of them since it was last asked
        News          // it made them as made() says
    };

    static ConfirmationNews nothingPlays() { return ConfirmationNews(Kind::NothingPlays, {}); }
    static ConfirmationNews noNews() { return ConfirmationNews(Kind::NoNews, {}); }
    static ConfirmationNews news(const BeatConfirmation &made)
    {
        return ConfirmationNews(Kind::News, made);
    }

    Kind kind() const { return m_kind; }
    // The plan as the output made the changes, for News.
    const BeatConfirmation &made() const { return m_made; }

private:
    ConfirmationNews(Kind kind, const BeatConfirmation &made)
        : m_kind(kind)
        , m_made(made)
    {}

    Kind m_kind;
    BeatConfirmation m_made;
};

// Brings `confirmation` up to date with `changes`: each change not in it yet takes effect at
// `earliest`, the first frame the output can still change, or at its moment when that comes
// later. Returns whether anything changed.
bool applyChanges(BeatConfirmation &confirmation, const BeatChanges &changes, qint64 earliest);

// The window's side of the changes: the plan as meant (every change at its frame, the beats
// counted since), what has been handed over and not yet confirmed, and the confirmations taken in.
// Changes beyond what one hand-over holds (many clicks while the sound thread is held up) wait
// here until it has confirmed those before them: only it knows where it could make them.
class PlannedChanges
{
public:
    PlannedChanges();

    // The plan the window keeps: as confirmed, then the changes since as meant.
    const BeatPlan &plan() const { return m_plan; }
    BeatPlan &plan() { return m_plan; }
    // What to hand the sound thread: the oldest changes it has not confirmed.
    const BeatChanges &changes() const { return m_changes; }
    // Whether changes are made that changes() does not hold yet.
    bool hasLater() const { return !m_later.empty(); }
    // Whether the output last said it was placing its sound (BeatConfirmation::placing).
    bool outputPlacing() const { return m_outputPlacing; }

    // Makes `change` at its frame and keeps it for the next hand-over.
    void make(const BeatChange &change);
    // Takes in what the output says of the changes: what it made of them, or that nothing plays
    // them, so that each stands as meant. The plan is then made again and counts no beat yet (the
    // caller counts them to its now). Whether the plan changed.
    bool follow(const ConfirmationNews &news);

private:
    void replay();
    // Moves changes made later into the hand-over, as far as it has room.
    void takeLater();

    BeatChanges m_changes;
    std::vector<BeatChange> m_later; // made after those in m_changes, oldest first
    BeatPlan m_plan;
    bool m_outputPlacing = false;
};
