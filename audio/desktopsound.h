#pragma once

#include "audio/eventsounds.h"
#include "audio/soundbank.h"
#include "audio/soundoutput.h"
#include "metronome/soundservice.h"

// The sound system the window uses: named sounds from the bank played on the output stream, the
// stream's volume, and the desktop's event sounds. UI thread; every call returns at once.
class DesktopSound final : public SoundService
{
public:
    explicit DesktopSound(const QString &applicationName);
    Q_DISABLE_COPY(DesktopSound)

    // Opens the stream in the background and decodes `fileNames` ahead of their first beat.
    void start(const QStringList &fileNames);

    const MediaClock &clock() const override { return m_output; }
    void play(const QString &fileName, ClockReading at) override;
    void withdrawWaiting() override { m_output.withdrawWaiting(); }
    bool canSetVolume() const override { return m_output.canSetVolume(); }
    void setVolume(quint16 level) override { m_output.setVolume(level); }
    void beep(Beep kind) override;

private:
    SoundBank m_bank;
    SoundOutput m_output;
    EventSounds m_events;
};
