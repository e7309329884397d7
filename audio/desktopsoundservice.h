#pragma once

#include "audio/eventsounds.h"
#include "audio/soundbank.h"
#include "audio/soundoutput.h"
#include "metronome/soundservice.h"

// The sound system as the desktop offers it: our stream to the sound server for the beat, the
// desktop's event sounds for message boxes.
class DesktopSoundService final : public SoundService
{
public:
    // Starts connecting to the sound server in the background and decodes the five sounds.
    explicit DesktopSoundService(const QString &applicationName);
    Q_DISABLE_COPY(DesktopSoundService)

    const MediaClock &clock() const override { return m_output; }
    void play(const QString &fileName, ClockReading at) override;
    bool canSetVolume() const override { return m_output.canSetVolume(); }
    void setVolume(quint16 level) override { m_output.setVolume(level); }
    void beep(Beep kind) override;

private:
    SoundBank m_bank;
    SoundOutput m_output;
    EventSounds m_events;
};
