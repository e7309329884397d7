#pragma once

#include "mediaclock.h"

#include <QString>

// What the window asks of the sound system: sounds by file name on the beat's exact frame, the
// program's own volume, and the desktop's beeps for message boxes. Every call returns at once.
class SoundService
{
public:
    enum class Beep
    {
        Error,
        Information
    };

    virtual ~SoundService() = default;

    // The clock beats are kept on: the sound stream's when there is one.
    virtual const MediaClock &clock() const = 0;
    // Starts the named sound (a bare file name) at `at`, cutting off a sound still playing.
    virtual void play(const QString &fileName, ClockReading at) = 0;
    // Drops the sounds still waiting for their time; a sound already heard plays to its end.
    virtual void withdrawWaiting() = 0;
    virtual bool canSetVolume() const = 0;
    virtual void setVolume(quint16 level) = 0;
    virtual void beep(Beep kind) = 0;
};
