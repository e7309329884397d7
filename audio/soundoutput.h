#pragma once

#include "audio/sound.h"
#include "audio/soundengine.h"
#include "metronome/beatplan.h"
#include "metronome/mediaclock.h"

#include <QString>

#include <array>
#include <deque>
#include <memory>

class QSocketNotifier;

// The beats' sound: one output stream to the sound server, playing the latest beat schedule, and
// the program's timeline (the frame being heard). Every call returns at once whatever the server
// does: no server means silence and a background retry, a restarted server a new stream that takes
// the beat up where the timeline is. Owner's thread: it keeps the sounds the sound thread may
// still read alive, and writes the sound thread's reports to the log.
class SoundOutput final : public MediaClock
{
public:
    using Sounds = std::array<std::shared_ptr<const Sound>, kBeatSoundCount>;

    SoundOutput();
    ~SoundOutput() override;
    Q_DISABLE_COPY(SoundOutput)

    // Connects in the background, as `identity`.
    void start(const SoundIdentity &identity);

    qint64 now() const override;
    // A schedule handed over now changes what is heard from this many frames after now() on.
    qint64 commitLead() const { return m_engine->commitLead(); }

    // Plays the plan with `changes` made from now on, each beat with its sound from `sounds`
    // (null: silence).
    void play(const BeatChanges &changes, const Sounds &sounds);
    // What the sound thread made of the changes last played, as far as it has got; nothing
    // without a sound thread (libpulse could not start one), which plays nothing.
    std::optional<BeatConfirmation> confirmed();

    // 0 silent … 65535 full, on the stream's own volume. Kept while there is no stream, so that a
    // program starting before the sound server never comes up louder than its slider says.
    void setVolume(quint16 level) { m_engine->setVolume(level); }

    // The stream's state, for diagnostics and tests.
    SoundEngine::Status status() const { return m_engine->status(); }
    // For tests: keeps the sound thread from running for a while, as a very busy machine would.
    void holdSoundThread() { m_engine->holdThread(); }
    void resumeSoundThread() { m_engine->resumeThread(); }

private:
    void logReports();

    std::shared_ptr<SoundEngine> m_engine;
    std::unique_ptr<QSocketNotifier> m_reportsReady;
    bool m_reportedBefore = false;
    quint64 m_sequence = 0;
    BeatConfirmation m_confirmed;
    // The sounds of every request the audio thread may still read, oldest first.
    std::deque<std::pair<quint64, Sounds>> m_inFlight;
};
