#pragma once

#include "beatchange.h"
#include "mediaclock.h"

#include <functional>

// What the window asks of the sound system: the beats to play, planned ahead; the program's own
// volume, which the desktop may change too; and the desktop's beeps for message boxes. Every
// call returns at once.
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
    // From now on the output plays the plan with `changes` made: each at its frame, or as soon as
    // it can when its frame is past recall by the time it gets it.
    virtual void play(const BeatChanges &changes) = 0;
    // What the output made of the changes handed over since it was last asked, if anything, or
    // that nothing plays them.
    virtual ConfirmationNews confirmed() = 0;
    // 0 silent … kFullVolume, on the program's own stream, which always takes a volume.
    static constexpr quint16 kFullVolume = 65535;
    virtual void setVolume(quint16 level) = 0;
    // Called on the owner's thread with the level the stream was given elsewhere (the desktop's
    // mixer, another program): the volume from then on, which setVolume() does not send back.
    using VolumeListener = std::function<void(quint16 level)>;
    virtual void onVolumeSetElsewhere(VolumeListener listener) = 0;
    virtual void beep(Beep kind) = 0;
};
