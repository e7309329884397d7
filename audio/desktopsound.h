#pragma once

#include "audio/eventsounds.h"
#include "audio/sound.h"
#include "audio/soundbank.h"
#include "audio/soundengine.h"
#include "audio/soundlayer.h"

#include <array>
#include <deque>
#include <memory>

class QSocketNotifier;

// The sound layer the window uses: the beat's stream (SoundEngine), played with the bank's sounds,
// its volume, and the desktop's event sounds. It owns the engine for the window's thread: it
// hands it each plan with the sounds it needs and keeps those sounds alive while the sound thread
// may still read them, writes the sound thread's reports to the log, and closes the engine at the
// end without waiting long for a stuck library. Every call returns at once whatever the server
// does: no server means silence and a background retry, a restarted server a new stream that
// takes the beat up where the timeline is. UI thread; clock() may be read from any.
class DesktopSound final : public SoundLayer
{
public:
    // `engine` is what it plays on; a test hands in one it watches and holds.
    explicit DesktopSound(std::shared_ptr<SoundEngine> engine = std::make_shared<SoundEngine>());
    ~DesktopSound() override;
    Q_DISABLE_COPY(DesktopSound)

    std::optional<std::string> start(const SoundIdentity &identity) override;

    const MediaClock &clock() const override { return m_timeline; }
    qint64 commitLead() const override { return m_engine->commitLead(); }
    void play(const BeatChanges &changes) override;
    ConfirmationNews confirmed() override;
    // Kept while there is no stream, so that a program starting before the sound server never
    // comes up louder than its slider says.
    void setVolume(quint16 level) override { m_engine->setVolume(level); }
    void onVolumeSetElsewhere(VolumeListener listener) override
    {
        m_volumeListener = std::move(listener);
    }
    void beep(Beep kind) override;

private:
    using Sounds = std::array<std::shared_ptr<const Sound>, kBeatSoundCount>;

    // The frame being heard, on the engine's stream clock.
    class Timeline final : public MediaClock
    {
    public:
        explicit Timeline(const SoundEngine &engine)
            : m_engine(engine)
        {}
        qint64 now() const override;

    private:
        const SoundEngine &m_engine;
    };

    // Hands the engine the changes with the bank's sounds as they are now.
    void replay();
    // The sound thread has news: its reports for the log, a volume set elsewhere.
    void takeNews();

    std::shared_ptr<SoundEngine> m_engine;
    Timeline m_timeline{*m_engine};
    SoundBank m_bank;
    EventSounds m_events;
    std::unique_ptr<QSocketNotifier> m_reportsReady;
    bool m_reportedBefore = false;
    VolumeListener m_volumeListener;
    BeatChanges m_changes;
    quint64 m_sequence = 0;
    // The sounds of every request the sound thread may still read, oldest first.
    std::deque<std::pair<quint64, Sounds>> m_inFlight;
};
