#pragma once

#include "audio/servertraits.h"

#include <optional>

// How far ahead of what is heard the server has already taken the stream, as its timing answers
// show it while the beat plays: a rewrite no longer changes what is heard there, so a change is
// made past it, and the window is told where it was made.
//
// Where the sink rewinds for a rewrite, that is the little the sound card holds. Elsewhere it is
// all the server holds ahead of the ear: the sink's latency, which a Bluetooth or network output
// gives as a fifth of a second, and the most the server reads from the queue at once, which on
// PipeWire is a whole cycle of its graph. Each reading can only widen it, until the stream starts
// anew or moves to another sink. Runs on libpulse's thread.
class ServerHorizon
{
public:
    // A stream made anew or moved: what is known of its server and sink, nothing measured yet.
    void reset(const ServerTraits &server);
    const ServerTraits &server() const { return m_server; }

    // The sink's own word on its latency, before the stream has played on it.
    void noteSinkLatency(qint64 frames);
    // The stream started playing: read indices from before it tell nothing of a step.
    void started() { m_lastRead.reset(); }
    // A timing answer while playing, at `nowNs`: the sink latency it gave and the server's read
    // index, in frames.
    void noteAnswer(qint64 sinkLatencyFrames, qint64 readFrame, qint64 nowNs);

    // What the server holds ahead of the frame being heard that a rewrite cannot change.
    qint64 takenFrames() const;
    // How far ahead of what is heard a change is made, so that the sound thread can still make
    // it there: what is taken, and the sound thread's hand-off.
    qint64 commitLeadFrames() const;

private:
    ServerTraits m_server;
    qint64 m_mostLatency = 0; // the longest sink latency said
    qint64 m_largestRead = 0; // the most the server was seen reading at once
    struct Read
    {
        qint64 frame = 0;
        qint64 atNs = 0;
    };
    std::optional<Read> m_lastRead;
};
