#pragma once

#include <QString>

// What a press of the Start/Stop button does to its caption. The caption, not the timer, decides:
// a caption equal to the start text turns into the stop text; anything else turns into the start
// text and puts the beat at rest. The timer itself is toggled on its own state.
struct StartStopStep
{
    QString caption;
    bool putBeatAtRest = false;
};

inline StartStopStep startStopStep(const QString &currentCaption, const QString &startCaption,
                                   const QString &stopCaption)
{
    if (currentCaption == startCaption)
        return {stopCaption, false};
    return {startCaption, true};
}

// The beat period for a tempo position: 60000 div tempo, in milliseconds.
inline int beatPeriodMs(int tempo)
{
    return tempo > 0 ? 60000 / tempo : 60000;
}
