#include "desktopsound.h"

DesktopSound::DesktopSound(const QString &applicationName)
    : m_output(applicationName)
    , m_events(applicationName)
{}

void DesktopSound::start(const QStringList &fileNames)
{
    m_output.start();
    m_bank.preload(fileNames);
}

void DesktopSound::play(const QString &fileName, ClockReading at)
{
    m_output.play(m_bank.sound(fileName), at);
}

void DesktopSound::beep(Beep kind)
{
    m_events.play(kind == Beep::Error ? EventSounds::Kind::Error : EventSounds::Kind::Information);
}
