#pragma once

#include "files/inifile.h"

#include <QString>

// The five settings as they are stored, before any range is applied.
struct StoredSettings
{
    qint32 tempo = 0;
    QString accentSwitch;
    qint32 accentInterval = 0;
    qint32 volume = 0;
    qint32 style = 0;

    friend bool operator==(const StoredSettings &, const StoredSettings &) = default;
};

// The settings file (Config.ini beside the program), section "METRONOME".
class SettingsFile
{
public:
    static constexpr QStringView kFileName = u"Config.ini";
    static constexpr QStringView kSection = u"METRONOME";

    explicit SettingsFile(const QString &fullPath);

    // Missing keys, or values that are not numbers, read as 0 (empty for the accent switch).
    StoredSettings load() const;

    // Each value is written at once, in the order of StoredSettings; the accent switch as "oui" or
    // "non". Throws IniWriteError at the first failing write, and the later ones are not made.
    void save(qint32 tempo, bool accentOn, qint32 accentInterval, qint32 volume, qint32 style);

private:
    IniFile m_file;
};
