#include "serverhorizon.h"

#include "audio/soundlayer.h"

#include <algorithm>

namespace {
// Two answers this close together show how much the server reads at once: it reads less often
// (a graph's cycle is 5 ms at the least); answers further apart show only that it went on.
constexpr qint64 kCloseAnswersNs = 15'000'000;
// What the server may read between an answer and a rewrite it has not seen yet.
constexpr qint64 kMarginFrames = 3 * kFramesPerMs;
} // namespace

void ServerHorizon::reset(const ServerTraits &server)
{
    m_server = server;
    m_mostLatency = 0;
    m_largestRead = 0;
    m_lastRead.reset();
}

void ServerHorizon::noteSinkLatency(qint64 frames)
{
    m_mostLatency = std::max(m_mostLatency, frames);
}

void ServerHorizon::noteAnswer(qint64 sinkLatencyFrames, qint64 readFrame, qint64 nowNs)
{
    m_mostLatency = std::max(m_mostLatency, sinkLatencyFrames);
    if (m_lastRead && nowNs - m_lastRead->atNs <= kCloseAnswersNs)
        m_largestRead = std::max(m_largestRead, readFrame - m_lastRead->frame);
    m_lastRead = Read{readFrame, nowNs};
}

qint64 ServerHorizon::takenFrames() const
{
    if (m_server.rewindsSink())
        return m_server.leastTakenFrames();
    // Between two answers the server reads on as it plays; right after a read it holds its
    // latency and that read both.
    return std::max(m_server.leastTakenFrames(), m_mostLatency + m_largestRead + kMarginFrames);
}

qint64 ServerHorizon::commitLeadFrames() const
{
    // Where the sink rewinds, what it holds is rewritten all the same: the hand-off alone.
    if (m_server.rewindsSink())
        return SoundModule::kHandOffFrames;
    return takenFrames() + SoundModule::kHandOffFrames;
}
