#include "beattimer.h"

#include <QLoggingCategory>

#include <algorithm>

// The beat's own record, off unless asked for (QT_LOGGING_RULES="metronome.beat.debug=true"):
// each change with the frame it was made at and the frame it was meant for, what the output made
// of the changes, and each beat shown, all in frames of the timeline. The tests read it to know
// when a change was made without working it out from the clicks around it.
Q_LOGGING_CATEGORY(beatRecord, "metronome.beat", QtInfoMsg)

namespace {
// How soon the timer looks again for what the output made of a change; and, with a beat due that
// waits for that word, how soon it looks again (it comes within a millisecond or so, later on a
// busy machine).
constexpr int kConfirmationWaitMs = 20;
constexpr int kAwaitedBeatWaitMs = 2;
// How long a beat's picture stays at the least before the rest picture replaces it: a frame of
// a 60 Hz screen, so that a beat heard is seen.
constexpr qint64 kShownAtLeastFrames = 17 * kFramesPerMs;

const char *kindName(BeatChange::Kind kind)
{
    switch (kind) {
    case BeatChange::Kind::Running:
        return "running";
    case BeatChange::Kind::Interval:
        return "interval";
    case BeatChange::Kind::Accent:
        return "accent";
    case BeatChange::Kind::ResetCycle:
        return "reset";
    }
    return "?";
}
} // namespace

BeatTimer::BeatTimer(SoundService &output, QObject *parent)
    : QObject(parent)
    , m_output(output)
{
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
    connect(&m_wake, &QTimer::timeout, this, &BeatTimer::onWake);
}

void BeatTimer::setEnabled(bool enabled)
{
    follow();
    if (enabled == plan().isRunning())
        return;
    make(BeatChange::run(enabled));
    // The beats up to where the Stop is heard are still heard, and shown.
    m_restSignalled = false;
    handOver();
}

void BeatTimer::setInterval(int milliseconds)
{
    follow();
    const BeatChange change = BeatChange::interval(milliseconds);
    if (change.intervalMs == plan().intervalMs())
        return;
    make(change);
    handOver();
}

void BeatTimer::setAccent(const AccentSettings &accent)
{
    follow();
    if (accent == plan().accent())
        return;
    make(BeatChange::accentTo(accent));
    handOver();
}

void BeatTimer::resetCycle()
{
    follow();
    make(BeatChange::resetCycle());
    handOver();
}

void BeatTimer::make(BeatChange change)
{
    // Made now, as the user hears it; it takes effect once past what the output has committed,
    // which the sound thread knows better than the lead tells.
    change.madeAt = m_output.clock().now();
    change.frame = change.madeAt + m_output.commitLead();
    qCDebug(beatRecord, "change %s made at %lld for %lld", kindName(change.kind), change.madeAt,
            change.frame);
    m_changes.make(change);
}

void BeatTimer::handOver()
{
    m_output.play(m_changes.changes());
    arm();
}

void BeatTimer::follow()
{
    // What the sound thread made of the changes: a change it got too late to make where it was
    // meant was made where it could still be heard, and the beats counted here follow.
    const bool waiting = m_changes.hasLater();
    if (!m_changes.follow(m_output.confirmed()))
        return;
    // Room for changes that waited for the output to confirm those before them.
    if (waiting)
        m_output.play(m_changes.changes());
    const BeatSchedule &made = plan().schedule();
    qCDebug(beatRecord, "made: running %d anchor %lld period %lld next %lld last %lld",
            made.running ? 1 : 0, made.anchor, made.period, made.nextBeat,
            made.lastBeat ? made.lastBeat->frame : -1);
    m_changes.plan().countDue(m_output.clock().now());
}

void BeatTimer::arm()
{
    // Wake for the beat counted but not shown yet, else for the next beat due, or for the Stop.
    std::optional<qint64> wakeAt;
    if (const std::optional<CountedBeat> beat = plan().firstCountedAfter(m_signalled))
        wakeAt = beat->frame;
    else if (plan().isRunning())
        wakeAt = plan().nextDue();
    else if (!m_restSignalled)
        wakeAt = restDue();
    // Changes not confirmed yet: soon again, to follow what the output made of them.
    const bool unconfirmed = m_changes.changes().count > 0 || m_changes.outputPlacing();
    if (!wakeAt && !unconfirmed) {
        m_wake.stop();
        return;
    }
    int delayMs = wakeAt ? wakeDelayMs(*wakeAt - m_output.clock().now()) : kConfirmationWaitMs;
    if (unconfirmed)
        delayMs = std::min(delayMs, kConfirmationWaitMs);
    // A beat due waits for the output's word: only that is waited for.
    if (m_beatAwaitsOutput)
        delayMs = kAwaitedBeatWaitMs;
    // A timeline that stopped (its sound server no longer answers) would have us wake again at
    // once, for ever: while it stands still, each wake-up waits twice as long as the one before,
    // up to a quarter of a second.
    if (m_stalledWakes > 0)
        delayMs = std::max(delayMs, std::min(1 << std::min(m_stalledWakes, 8), 250));
    m_wake.start(delayMs);
}

bool BeatTimer::awaitsOutput(const CountedBeat &beat) const
{
    // While the output places a start's sound, none of it is heard yet and its first beat may
    // still move.
    if (m_changes.outputPlacing())
        return true;
    // A change takes effect where the output can first change what is heard, which may come
    // sooner than the window reckons: a beat after the click is heard as the output makes it.
    const BeatChanges &unconfirmed = m_changes.changes();
    return unconfirmed.count > 0 && unconfirmed.changes[0].madeAt <= beat.frame;
}

qint64 BeatTimer::restDue() const
{
    return std::max(plan().schedule().anchor, m_shownAt + kShownAtLeastFrames);
}

void BeatTimer::onWake()
{
    const qint64 now = m_output.clock().now();
    m_stalledWakes = now == m_lastWake ? m_stalledWakes + 1 : 0;
    m_lastWake = now;
    follow();
    m_changes.plan().countDue(now);
    const std::optional<CountedBeat> beat = plan().latestCounted(now, m_signalled);
    m_beatAwaitsOutput = beat && awaitsOutput(*beat);
    if (beat && !m_beatAwaitsOutput) {
        m_signalled = beat->serial;
        m_shown = *beat;
        m_shownAt = now;
        qCDebug(beatRecord, "beat %lld at %lld", beat->serial, beat->frame);
        Q_EMIT timeout();
    }
    // Stopped where the plan's stop is, once its last beat has been shown and seen.
    const auto &last = plan().lastBeat();
    if (!plan().isRunning() && !m_restSignalled && now >= restDue() &&
        (!last || last->serial <= m_signalled)) {
        m_restSignalled = true;
        qCDebug(beatRecord, "rest at %lld", plan().schedule().anchor);
        Q_EMIT cameToRest();
    }
    arm();
}
