#pragma once

#include "audio/eventsounds.h"
#include "audio/soundbank.h"
#include "audio/soundlayer.h"
#include "audio/soundoutput.h"

// The sound system the window uses: the beat schedule played on the output stream with the
// bank's sounds, the stream's volume, and the desktop's event sounds. UI thread; every call
// returns at once.
class DesktopSound final : public SoundLayer
{
public:
    DesktopSound();
    Q_DISABLE_COPY(DesktopSound)

    void start(const SoundIdentity &identity) override;

    const MediaClock &clock() const override { return m_output; }
    qint64 commitLead() const override { return m_output.commitLead(); }
    void play(const BeatChanges &changes) override;
    std::optional<BeatConfirmation> confirmed() override { return m_output.confirmed(); }
    void setVolume(quint16 level) override { m_output.setVolume(level); }
    void beep(Beep kind) override;

private:
    void replay();

    SoundBank m_bank;
    SoundOutput m_output;
    EventSounds m_events;
    BeatChanges m_changes;
};
