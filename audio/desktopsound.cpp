#include "desktopsound.h"

DesktopSound::DesktopSound()
{
    // A sound file changed on disk: the beats not heard yet take the new sound.
    QObject::connect(&m_bank, &SoundBank::reloaded, &m_bank, [this] { replay(); });
}

void DesktopSound::start(const SoundIdentity &identity)
{
    m_events.setIdentity(identity);
    m_output.start(identity);
    m_bank.preload(beatSoundFileNames());
    replay();
}

void DesktopSound::play(const BeatChanges &changes)
{
    m_changes = changes;
    replay();
}

void DesktopSound::replay()
{
    SoundOutput::Sounds sounds;
    for (int i = 0; i < kBeatSoundCount; ++i)
        sounds[static_cast<std::size_t>(i)] = m_bank.sound(beatSoundFileName(BeatSound(i)));
    m_output.play(m_changes, sounds);
}

void DesktopSound::beep(Beep kind)
{
    m_events.play(kind == Beep::Error ? EventSounds::Kind::Error : EventSounds::Kind::Information);
}
