#pragma once

#include "metronome/mediaclock.h"

#include <QtGlobal>

#include <optional>

// Where PipeWire's graph stands in its cycle. PipeWire's PulseAudio server answers a timing
// request with the figures of the graph's last cycle it has seen (the read index, having just
// taken a whole cycle of the stream, and the latency then), stamped with the moment of the
// answer: an answer late in the cycle puts the ear up to a whole cycle further on than it is.
//
// This keeps the grid of cycle starts as an interval, [earliest, latest], for the start of one
// cycle, and tells for each answer which cycle its figures come from, only where no other can be
// meant. What each answer says, as bounds on the start of its figures' cycle:
// - it started at or before the answer's stamp, the server's own clock (always true);
// - it started after the stamp of an answer of the same run that shows the cycle before, and
//   less than a cycle before this answer's stamp (true where the server's figures were fresh
//   when it answered; under load they can be some milliseconds old, which every decision of
//   which cycle is meant allows for).
// Within one run of the stream (from a start on) the read index counts the cycles exactly, so an
// answer's cycle is known once one of the run's answers is placed on the grid. The grid drifts
// with the sound card's clock, so its interval widens with the cycles it is carried over.
// Runs on libpulse's thread.
class ServerCycle
{
public:
    struct Answer
    {
        qint64 serverNs = 0;  // when the server answered, CPU time
        qint64 readFrame = 0; // the server's read index, in frames
        bool playing = false;
    };
    // What an answer's cycle says of the ear.
    struct Reading
    {
        qint64 aheadFrames = 0; // how far the answer puts the ear ahead of where it is
        qint64 doubtFrames = 0; // how far that may be off, either way
        // Whether it places the timeline at a start, the stream having played `playingNs`: at once
        // where it is close, and after a while as well as it can be told.
        bool placesTimeline(qint64 playingNs) const
        {
            return doubtFrames <= kPlacingDoubtFrames || playingNs >= kPlacingWaitNs;
        }
    };
    static constexpr qint64 kPlacingDoubtFrames = 3 * kFramesPerMs;
    static constexpr qint64 kPlacingWaitNs = 200'000'000;

    // How old the server's figures are taken to be when it answers, at the most, before any are
    // seen older (then half as much again as the oldest seen, up to a third of a cycle).
    static qint64 staleNs(qint64 cycleFrames);

    // A new run of answers (the stream started again): its read index counts anew, though the
    // graph's grid goes on.
    void restart() { m_run.reset(); }
    // Reads an answer of this run; `previous` is the run's answer before it, if any. Nothing
    // where the stream does not play, or where its cycle cannot be told for sure.
    std::optional<Reading> read(const Answer &answer, const std::optional<Answer> &previous);

    // The frames the server takes each cycle, once seen; 0 before.
    qint64 cycleFrames() const { return m_cycleFrames; }
    // Whether this run's answers are placed on the grid.
    bool placed() const { return m_run.has_value(); }

private:
    struct Bounds
    {
        double earliestNs = 0; // the cycle started after this (as far as fresh answers show)
        double latestNs = 0;   // and at or before this
    };
    // The bounds an answer alone, and the answer before it, set on its cycle's start.
    Bounds boundsOf(const Answer &answer, const std::optional<Answer> &previous) const;
    // The grid's bounds carried to cycle `index`, widened by what the clocks may drift.
    Bounds gridAt(qint64 index) const;
    // The one cycle of the grid that `answer` can come from, if only one.
    std::optional<qint64> place(const Bounds &answer) const;
    void learnCycle(const Answer &answer, const std::optional<Answer> &previous);
    double cycleNs() const;
    double allowedStaleNs() const;

    qint64 m_cycleFrames = 0;
    double m_oldestSeenNs = 0; // the oldest figures an answer was seen to give
    struct Grid
    {
        qint64 index = 0; // a cycle's number
        Bounds start;     // when it started
    };
    std::optional<Grid> m_grid;
    struct Run
    {
        qint64 index = 0;     // the cycle whose figures showed
        qint64 readFrame = 0; // this read index
    };
    std::optional<Run> m_run;
};
