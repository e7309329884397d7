#pragma once

#include "metronome/mediaclock.h"

#include <QtGlobal>

// Whether the stream plays or is corked, decided in one place from what the stream and the
// schedule are: it plays while the beat runs or its last sound rings, and is corked once that has
// been heard, so at rest neither the program nor the server does anything.
struct CorkInputs
{
    // The server's stream exists and can be told to play (nothing is decided before).
    bool streamReady = false;
    // What the stream was last told; unknown for a new stream, which a server may start playing
    // whatever it was asked for.
    enum class Told
    {
        Unknown,
        Corked,
        Playing
    } told = Told::Unknown;
    // What the stream holds is late and must be dropped before it plays on (the sink slept).
    bool queueStale = false;
    bool beatRunning = false;
    qint64 heardFrame = 0;
    // The frame from which the schedule sounds nothing more.
    qint64 silentFrom = 0;
};

struct CorkDecision
{
    enum class Action
    {
        None,
        StartPlaying, // drop what is queued, uncork, and play from where the timeline is
        Cork,
    } action = Action::None;
    // When nothing is done now but the stream is to be corked later: at this frame (else -1).
    qint64 corkAtFrame = -1;
};

// The stream is corked this long after the last sound has been heard.
inline constexpr qint64 kCorkMarginFrames = 20 * kFramesPerMs;

inline CorkDecision decideCork(const CorkInputs &in)
{
    using Action = CorkDecision::Action;
    if (!in.streamReady)
        return {};
    const bool playing = in.told == CorkInputs::Told::Playing;
    if (in.beatRunning) {
        if (!playing || in.queueStale)
            return {Action::StartPlaying};
        return {};
    }
    if (in.told == CorkInputs::Told::Corked)
        return {};
    if (!playing)
        return {Action::Cork}; // a new stream, nothing to play: told to cork, again
    if (in.queueStale)
        return {Action::StartPlaying}; // a late queue is dropped; the cork follows the last sound
    const qint64 corkFrame = in.silentFrom + kCorkMarginFrames;
    if (in.heardFrame < corkFrame)
        return {Action::None, corkFrame};
    return {Action::Cork};
}
