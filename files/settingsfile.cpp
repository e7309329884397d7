#include "files/settingsfile.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kTempoKey = u"LeTempo";
constexpr QStringView kAccentSwitchKey = u"BattActif";
constexpr QStringView kAccentIntervalKey = u"Battement";
constexpr QStringView kVolumeKey = u"LeVolume";
constexpr QStringView kStyleKey = u"Style";

} // namespace

SettingsFile::SettingsFile(const QString &fullPath)
    : m_file(fullPath)
{}

StoredSettings SettingsFile::load() const
{
    StoredSettings settings;
    settings.tempo = m_file.readInteger(kSection, kTempoKey, 0);
    settings.accentSwitch = m_file.readString(kSection, kAccentSwitchKey, QString());
    settings.accentInterval = m_file.readInteger(kSection, kAccentIntervalKey, 0);
    settings.volume = m_file.readInteger(kSection, kVolumeKey, 0);
    settings.style = m_file.readInteger(kSection, kStyleKey, 0);
    return settings;
}

void SettingsFile::save(qint32 tempo, bool accentOn, qint32 accentInterval, qint32 volume,
                        qint32 style)
{
    m_file.writeInteger(kSection, kTempoKey, tempo);
    m_file.writeString(kSection, kAccentSwitchKey, accentOn ? u"oui"_s : u"non"_s);
    m_file.writeInteger(kSection, kAccentIntervalKey, accentInterval);
    m_file.writeInteger(kSection, kVolumeKey, volume);
    m_file.writeInteger(kSection, kStyleKey, style);
}
