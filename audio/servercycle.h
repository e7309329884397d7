#pragma once

#include <QtGlobal>

#include <optional>

// Where PipeWire's graph stands in its cycle. PipeWire's PulseAudio server answers a timing
// request with the figures it took at the start of the graph's last cycle (the read index, having
// just taken a whole cycle of the stream, and the latency then), stamped with the moment of the
// answer: an answer late in the cycle puts the ear up to a whole cycle further on than it is.
// When the cycle starts shows in the answers themselves, as the moment the read index steps; this
// keeps the grid of cycle starts and says, for an answer, how far ahead of the ear it puts it.
// Runs on libpulse's thread.
class ServerCycle
{
public:
    // A new run of answers (the stream started again): its read index is not comparable with the
    // last run's, though the graph's grid goes on.
    void restart()
    {
        m_last.reset();
        m_anchorRead.reset();
    }
    // An answer given at `serverNs` (CPU time) with the read index `readFrame`; `playing` when the
    // server was playing the stream then.
    void note(qint64 serverNs, qint64 readFrame, bool playing);

    // How many frames an answer given at `serverNs` puts the ear ahead of where it is: what is
    // left of its cycle then. 0 while the grid is not known.
    qint64 aheadFrames(qint64 serverNs) const;

    // The frames the server takes each cycle, once seen; 0 before.
    qint64 cycleFrames() const { return m_cycleFrames; }
    bool known() const { return m_anchorNs.has_value(); }

private:
    qint64 cycleNs() const;
    // The start of the cycle that holds `ns`, on the grid.
    qint64 cycleStartAt(qint64 ns) const;

    struct Answer
    {
        qint64 serverNs = 0;
        qint64 readFrame = 0;
    };
    std::optional<Answer> m_last;       // this run's last answer
    qint64 m_cycleFrames = 0;           // the step of the read index at a cycle's start
    std::optional<qint64> m_anchorNs;   // the start of one cycle, CPU time
    std::optional<qint64> m_anchorRead; // the read index just after it, in this run
};
