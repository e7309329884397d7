#include "servercycle.h"

#include "metronome/mediaclock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// The most a sound card's clock is taken to drift from the CPU's.
constexpr double kDriftPpm = 120;
constexpr qint64 kMostStaleNs = 8'000'000;
// A grid whose doubt reaches this share of a cycle places nothing: it is learnt anew.
constexpr double kUselessShare = 0.4;

double framesToNs(qint64 frames)
{
    return double(frames) * 1e9 / kFrameRate;
}
} // namespace

qint64 ServerCycle::staleNs(qint64 cycleFrames)
{
    return std::min(kMostStaleNs, qint64(framesToNs(cycleFrames) / 4));
}

double ServerCycle::allowedStaleNs() const
{
    return std::max(double(staleNs(m_cycleFrames)), std::min(m_oldestSeenNs * 1.5, cycleNs() / 3));
}

double ServerCycle::cycleNs() const
{
    return framesToNs(m_cycleFrames);
}

void ServerCycle::learnCycle(const Answer &answer, const std::optional<Answer> &previous)
{
    if (!previous || answer.readFrame <= previous->readFrame ||
        answer.serverNs <= previous->serverNs)
        return;
    const qint64 step = answer.readFrame - previous->readFrame;
    const qint64 apart = answer.serverNs - previous->serverNs;
    // Two answers less than half a step apart saw one cycle begin between them; so does a step
    // shorter than the cycle that divides it (the read index steps by whole cycles).
    const bool oneCycle = double(apart) * 2 <= framesToNs(step) ||
                          (step < m_cycleFrames && m_cycleFrames % step == 0);
    if (oneCycle) {
        if (step != m_cycleFrames) {
            // The graph's first cycle seen, or a cycle of another length: the graph's new one.
            m_cycleFrames = step;
            m_grid.reset();
            m_run.reset();
        }
        return;
    }
    if (m_cycleFrames != 0 && step % m_cycleFrames != 0)
        m_run.reset(); // the server skipped or repeated part of a cycle: the count is lost
}

ServerCycle::Bounds ServerCycle::boundsOf(const Answer &answer,
                                          const std::optional<Answer> &previous) const
{
    Bounds bounds{double(answer.serverNs) - cycleNs(), double(answer.serverNs)};
    if (!previous)
        return bounds;
    const qint64 step = answer.readFrame - previous->readFrame;
    if (step == 0 && previous->playing) {
        // The same cycle's figures as before: it started before that answer too.
        bounds.latestNs = std::min(bounds.latestNs, double(previous->serverNs));
    } else if (step > 0 && step % m_cycleFrames == 0) {
        // The answer before saw the cycle `cycles` before this one, or one before that.
        const qint64 cycles = step / m_cycleFrames;
        bounds.earliestNs = std::max(bounds.earliestNs,
                                     double(previous->serverNs) + double(cycles - 1) * cycleNs());
    }
    return bounds;
}

ServerCycle::Bounds ServerCycle::gridAt(qint64 index) const
{
    const qint64 cycles = index - m_grid->index;
    const double shift = double(cycles) * cycleNs();
    const double drift = double(std::abs(cycles)) * cycleNs() * kDriftPpm * 1e-6;
    return {m_grid->start.earliestNs + shift - drift, m_grid->start.latestNs + shift + drift};
}

std::optional<qint64> ServerCycle::place(const Bounds &answer) const
{
    // Figures may be older than fresh answers show, on the grid's side and the answer's: each
    // earliest start is that much sooner for sure.
    const double stale = allowedStaleNs();
    const qint64 near =
        m_grid->index + qint64(std::floor((answer.latestNs - m_grid->start.latestNs) / cycleNs()));
    std::optional<qint64> found;
    for (qint64 index = near - 2; index <= near + 2; ++index) {
        const Bounds grid = gridAt(index);
        if (grid.earliestNs - stale < answer.latestNs &&
            answer.earliestNs - stale < grid.latestNs) {
            if (found)
                return std::nullopt; // two cycles fit
            found = index;
        }
    }
    return found;
}

std::optional<ServerCycle::Reading> ServerCycle::read(const Answer &answer,
                                                      const std::optional<Answer> &previous)
{
    if (!answer.playing)
        return std::nullopt;
    learnCycle(answer, previous);
    if (m_cycleFrames == 0)
        return std::nullopt;
    const Bounds bounds = boundsOf(answer, previous);

    std::optional<qint64> index;
    if (m_run) {
        const qint64 read = answer.readFrame - m_run->readFrame;
        if (read >= 0 && read % m_cycleFrames == 0)
            index = m_run->index + read / m_cycleFrames;
        else
            m_run.reset();
    }
    if (!index && m_grid) {
        const qint64 near =
            m_grid->index +
            qint64(std::floor((bounds.latestNs - m_grid->start.latestNs) / cycleNs()));
        const Bounds grid = gridAt(near);
        if (grid.latestNs - grid.earliestNs >= cycleNs() * kUselessShare) {
            m_grid.reset(); // carried too far to tell one cycle from the next
        } else {
            index = place(bounds);
            if (!index)
                return std::nullopt;
        }
    }
    if (!index) {
        // No grid: this answer's bounds are its first cycle's.
        m_grid = Grid{0, bounds};
        index = 0;
    }
    m_run = Run{*index, answer.readFrame};

    // Narrow the grid by what this answer says of its cycle's start.
    const Bounds grid = gridAt(*index);
    Bounds start{std::max(grid.earliestNs, bounds.earliestNs),
                 std::min(grid.latestNs, bounds.latestNs)};
    if (start.earliestNs > start.latestNs) {
        // An earliest start came from old figures, at least this much older than they seemed:
        // the other side's stands.
        m_oldestSeenNs = std::max(m_oldestSeenNs, start.earliestNs - start.latestNs);
        start.earliestNs = bounds.earliestNs > grid.latestNs ? grid.earliestNs : bounds.earliestNs;
        start.earliestNs = std::min(start.earliestNs, start.latestNs);
    }
    m_grid = Grid{*index, start};

    const double middle = (start.earliestNs + start.latestNs) / 2;
    const double into = (double(answer.serverNs) - middle) * kFrameRate / 1e9;
    const double doubt = (start.latestNs - start.earliestNs) / 2 * kFrameRate / 1e9;
    return Reading{m_cycleFrames - std::llround(into), std::llround(doubt)};
}
