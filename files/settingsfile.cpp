/*
 * Maps the fields of StoredSettings to keys of one INI section and back. load and save share the
 * key constants and the one IniFile in m_file, so a key changed there changes for both directions.
 */
#include "files/settingsfile.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kTempoKey = u"LeTempo";
constexpr QStringView kAccentSwitchKey = u"BattActif";
constexpr QStringView kAccentIntervalKey = u"Battement";
constexpr QStringView kVolumeKey = u"LeVolume";
constexpr QStringView kStyleKey = u"Style";
// Compared exactly: "Oui" leaves the accent off.
constexpr QStringView kAccentOn = u"oui";
constexpr QStringView kAccentOff = u"non";

} // namespace

SettingsFile::SettingsFile(const QString &fullPath)
    : m_file(fullPath)
{}

StoredSettings SettingsFile::load() const
{
    StoredSettings settings;
    // The cast keeps the low 16 bits: a stored 40000 becomes -25536, and 65536 becomes 0.
    settings.tempo = static_cast<qint16>(m_file.readInteger(kSection, kTempoKey, 0));
    settings.accentOn = m_file.readString(kSection, kAccentSwitchKey, QString()) == kAccentOn;
    settings.accentInterval =
        static_cast<qint16>(m_file.readInteger(kSection, kAccentIntervalKey, 0));
    settings.volume = m_file.readInteger(kSection, kVolumeKey, 0);
    settings.style = m_file.readInteger(kSection, kStyleKey, 0);
    return settings;
}

void SettingsFile::save(const StoredSettings &settings)
{
    // Each call is a write of its own, so when one throws, the values before it are already
    // stored.
    m_file.writeInteger(kSection, kTempoKey, settings.tempo);
    m_file.writeString(kSection, kAccentSwitchKey, settings.accentOn ? kAccentOn : kAccentOff);
    m_file.writeInteger(kSection, kAccentIntervalKey, settings.accentInterval);
    m_file.writeInteger(kSection, kVolumeKey, settings.volume);
    m_file.writeInteger(kSection, kStyleKey, settings.style);
}
