#pragma once

#include "audio/eventsounds.h"
#include "audio/soundbank.h"
#include "audio/soundoutput.h"
#include "metronome/soundservice.h"

// The sound system the window uses: the beat schedule played on the output stream with the
// bank's sounds, the stream's volume, and the desktop's event sounds. UI thread; every call
// returns at once.
class DesktopSound final : public SoundService
{
public:
    DesktopSound();
    Q_DISABLE_COPY(DesktopSound)

    // Opens the stream in the background, as `identity` (the event sounds play as it too), and
    // decodes the beat sounds ahead of their first beat.
    void start(const SoundIdentity &identity);

    const MediaClock &clock() const override { return m_output; }
    qint64 commitLead() const override { return m_output.commitLead(); }
    void play(const BeatChanges &changes) override;
    BeatConfirmation confirmed() override;
    void setVolume(quint16 level) override { m_output.setVolume(level); }
    void beep(Beep kind) override;

private:
    void replay();

    SoundBank m_bank;
    SoundOutput m_output;
    EventSounds m_events;
    BeatChanges m_changes;
    bool m_started = false;
};
