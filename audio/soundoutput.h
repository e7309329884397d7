#pragma once

#include "audio/sound.h"
#include "metronome/beatplan.h"
#include "metronome/mediaclock.h"

#include <QString>

#include <array>
#include <deque>
#include <memory>

class SoundEngine;

// The beats' sound: one output stream to the sound server, playing the latest beat schedule, and
// the program's timeline (the frame being heard). Every call returns at once whatever the server
// does: no server means silence and a background retry, a restarted server a new stream that takes
// the beat up where the timeline is.
class SoundOutput final : public MediaClock
{
public:
    using Sounds = std::array<std::shared_ptr<const Sound>, kBeatSoundCount>;

    explicit SoundOutput(const QString &applicationName);
    ~SoundOutput() override;
    Q_DISABLE_COPY(SoundOutput)

    // Connects in the background.
    void start();

    qint64 now() const override;
    // A schedule handed over now changes what is heard from this many frames after now() on.
    qint64 commitLead() const;

    // Plays `schedule` from now on, each beat with its sound from `sounds` (null: silence).
    void play(const BeatSchedule &schedule, const Sounds &sounds);

    // 0 silent … 65535 full, on the stream's own volume. Kept while there is no stream, so that a
    // program starting before the sound server never comes up louder than its slider says.
    void setVolume(quint16 level);
    quint16 volume() const;
    // Our own stream always takes a volume.
    bool canSetVolume() const { return true; }

    // A stream exists.
    bool isStreaming() const;
    // Nothing plays: the stream is corked, or there is none.
    bool isIdle() const;
    // Frames written to the stream but not yet heard, as last measured (for diagnostics).
    qint64 queuedFrames() const;
    // Times the server ran out of sound from us since start (for diagnostics).
    quint64 underruns() const;
    // Times the queued sound was rewritten for a change (for diagnostics).
    quint64 rewrites() const;

private:
    std::shared_ptr<SoundEngine> m_engine;
    quint64 m_sequence = 0;
    // The sounds of every request the audio thread may still read, oldest first.
    std::deque<std::pair<quint64, Sounds>> m_inFlight;
};
