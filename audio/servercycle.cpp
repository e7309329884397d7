#include "servercycle.h"

#include "metronome/mediaclock.h"

#include <cstdlib>

namespace {
// A step of the read index between two answers at most this far apart places a cycle's start
// between them, to within half of it.
constexpr qint64 kPreciseNs = 3'000'000;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
} // namespace

qint64 ServerCycle::cycleNs() const
{
    return m_cycleFrames * 1'000'000'000 / kFrameRate;
}

qint64 ServerCycle::cycleStartAt(qint64 ns) const
{
    return *m_anchorNs + floorDiv(ns - *m_anchorNs, cycleNs()) * cycleNs();
}

void ServerCycle::note(qint64 serverNs, qint64 readFrame, bool playing)
{
    const std::optional<Answer> last = m_last;
    m_last = Answer{serverNs, readFrame};
    if (!playing)
        return;
    if (last && readFrame > last->readFrame && serverNs > last->serverNs) {
        const qint64 step = readFrame - last->readFrame;
        const qint64 apart = serverNs - last->serverNs;
        // One cycle began between two answers close together: the grid is anchored there. (A
        // cycle of another length is the graph's new one.)
        const bool oneCycle = m_cycleFrames == 0 || step < m_cycleFrames * 3 / 2;
        if (apart <= kPreciseNs && oneCycle) {
            m_cycleFrames = step;
            m_anchorNs = last->serverNs + apart / 2;
            m_anchorRead = readFrame;
            return;
        }
    }
    if (!m_anchorNs)
        return;
    if (!m_anchorRead) {
        // The first answer of a run: the grid goes on from before, the read index counts anew.
        // Where the read index stepped since the run's last answer, its cycle began after that
        // answer: a grid that puts the start before it is late, and goes to the nearest edge.
        qint64 start = cycleStartAt(serverNs);
        if (last && readFrame > last->readFrame && start <= last->serverNs)
            start = serverNs;
        m_anchorNs = start;
        m_anchorRead = readFrame;
        return;
    }
    // The cycles since the anchor, as the read index counts them, must hold this answer: where the
    // two clocks drifted apart, the grid moves to the nearest place that does.
    const qint64 read = readFrame - *m_anchorRead;
    const qint64 cycles = (read + m_cycleFrames / 2) / m_cycleFrames;
    if (read < 0 || std::abs(read - cycles * m_cycleFrames) > m_cycleFrames / 8) {
        // The server skipped or repeated part of a cycle: the count is lost until the next start.
        m_anchorNs.reset();
        m_anchorRead.reset();
        return;
    }
    const qint64 start = *m_anchorNs + cycles * cycleNs();
    if (serverNs < start)
        *m_anchorNs -= start - serverNs;
    else if (serverNs >= start + cycleNs())
        *m_anchorNs += serverNs - (start + cycleNs()) + 1;
}

qint64 ServerCycle::aheadFrames(qint64 serverNs) const
{
    if (!m_anchorNs || m_cycleFrames == 0)
        return 0;
    const qint64 into = serverNs - cycleStartAt(serverNs);
    return m_cycleFrames - into * kFrameRate / 1'000'000'000;
}
