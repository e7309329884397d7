#pragma once

#include "beatplan.h"
#include "mediaclock.h"

// What the window asks of the sound system: the beats to play, planned ahead; the program's own
// volume; and the desktop's beeps for message boxes. Every call returns at once.
class SoundService
{
public:
    enum class Beep
    {
        Error,
        Information
    };

    virtual ~SoundService() = default;

    // The timeline beats are kept on: the frame being heard now.
    virtual const MediaClock &clock() const = 0;
    // How far ahead of the frame being heard the output can no longer change what it plays: a
    // change takes effect from this many frames after now.
    virtual qint64 commitLead() const = 0;
    // From now on the output plays `schedule`: every beat after the frames it has committed.
    virtual void play(const BeatSchedule &schedule) = 0;
    virtual bool canSetVolume() const = 0;
    virtual void setVolume(quint16 level) = 0;
    virtual void beep(Beep kind) = 0;
};
