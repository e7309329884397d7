#include "beatchange.h"

#include <algorithm>

// These factories leave `frame` at 0; it has to be set before the change goes to make(), which
// applies it there.
BeatChange BeatChange::run(bool running)
{
    BeatChange change;
    change.kind = Kind::Running;
    change.running = running;
    return change;
}

BeatChange BeatChange::interval(int milliseconds)
{
    BeatChange change;
    change.kind = Kind::Interval;
    change.intervalMs = timerIntervalMs(milliseconds);
    return change;
}

BeatChange BeatChange::accentTo(const AccentSettings &accent)
{
    BeatChange change;
    change.kind = Kind::Accent;
    change.accent = accent;
    return change;
}

BeatChange BeatChange::resetCycle()
{
    BeatChange change;
    change.kind = Kind::ResetCycle;
    return change;
}

void BeatChange::applyTo(BeatPlan &plan, qint64 at) const
{
    switch (kind) {
    case Kind::Running:
        plan.setRunning(at, running, madeAt);
        break;
    case Kind::Interval:
        plan.setInterval(at, intervalMs, madeAt);
        break;
    case Kind::Accent:
        plan.setAccent(at, accent);
        break;
    case Kind::ResetCycle:
        plan.resetCycle(at);
        break;
    }
}

BeatPlan BeatChanges::planned() const
{
    BeatPlan plan = base;
    for (int i = 0; i < count; ++i)
        changes[static_cast<std::size_t>(i)].applyTo(plan,
                                                     changes[static_cast<std::size_t>(i)].frame);
    return plan;
}

bool applyChanges(BeatConfirmation &confirmation, const BeatChanges &changes, qint64 earliest)
{
    bool changed = false;
    // Nothing played them for a while (no sound thread): the window let the changes stand as
    // meant, and its base is the plan.
    if (changes.baseSerial > confirmation.serial) {
        confirmation = {changes.baseSerial, changes.base};
        changed = true;
    }
    for (int i = 0; i < changes.count; ++i) {
        const quint64 serial = changes.baseSerial + 1 + static_cast<quint64>(i);
        if (serial <= confirmation.serial)
            continue;
        const BeatChange &change = changes.changes[static_cast<std::size_t>(i)];
        // Never before a change already made: the changes keep their order.
        const qint64 at = std::max(change.madeAt, earliest);
        change.applyTo(confirmation.plan, at);
        earliest = at;
        confirmation.serial = serial;
        changed = true;
    }
    return changed;
}

PlannedChanges::PlannedChanges() = default;

void PlannedChanges::make(const BeatChange &change)
{
    if (m_changes.count < BeatChanges::kCapacity && m_later.empty())
        m_changes.changes[static_cast<std::size_t>(m_changes.count++)] = change;
    else
        m_later.push_back(change);
    change.applyTo(m_plan, change.frame);
}

bool PlannedChanges::follow(const ConfirmationNews &news)
{
    switch (news.kind()) {
    case ConfirmationNews::Kind::NoNews:
        return false;
    case ConfirmationNews::Kind::NothingPlays:
        m_outputPlacing = false;
        // Every change stands as meant, those not handed over yet as well.
        if (m_changes.count == 0 && m_later.empty())
            return false;
        replay();
        m_changes.base = m_plan;
        m_changes.baseSerial = m_changes.lastSerial() + m_later.size();
        m_changes.count = 0;
        m_later.clear();
        return true;
    case ConfirmationNews::Kind::News:
        break;
    }
    const BeatConfirmation &confirmation = news.made();
    // Made before the window last let the changes stand as meant (nothing played them then).
    // A plan made again for the same changes (a start whose first beat the server took before
    // it was written) is news all the same.
    if (confirmation.serial < m_changes.baseSerial)
        return false;
    m_outputPlacing = confirmation.placing;
    const auto done = static_cast<int>(std::min<quint64>(confirmation.serial - m_changes.baseSerial,
                                                         static_cast<quint64>(m_changes.count)));
    std::copy(m_changes.changes.begin() + done, m_changes.changes.begin() + m_changes.count,
              m_changes.changes.begin());
    m_changes.count -= done;
    m_changes.baseSerial = confirmation.serial;
    m_changes.base = confirmation.plan;
    takeLater();
    replay();
    return true;
}

void PlannedChanges::takeLater()
{
    const auto room = static_cast<std::size_t>(BeatChanges::kCapacity - m_changes.count);
    const auto taken = static_cast<std::ptrdiff_t>(std::min(room, m_later.size()));
    std::copy(m_later.begin(), m_later.begin() + taken,
              m_changes.changes.begin() + m_changes.count);
    m_changes.count += static_cast<int>(taken);
    m_later.erase(m_later.begin(), m_later.begin() + taken);
}

void PlannedChanges::replay()
{
    m_plan = m_changes.planned();
    for (const BeatChange &change : m_later)
        change.applyTo(m_plan, change.frame);
}
