/*
 * Plays beats as bank sounds on the output stream and beeps through the separate event sounds; the
 * constructor starts the stream and preloads the sounds before any play().
 */
#include "desktopsoundservice.h"

using namespace Qt::StringLiterals;

DesktopSoundService::DesktopSoundService(const QString &applicationName)
    : m_output(applicationName)
    , m_events(applicationName)
{
    m_output.start();
    m_bank.preload({u"B1.wav"_s, u"B2.wav"_s, u"B3.wav"_s, u"B4.wav"_s, u"B5.wav"_s});
}

void DesktopSoundService::play(const QString &fileName, ClockReading at)
{
    m_output.play(m_bank.sound(fileName), at);
}

void DesktopSoundService::beep(Beep kind)
{
    m_events.play(kind == Beep::Error ? EventSounds::Kind::Error : EventSounds::Kind::Information);
}
