#pragma once

#include "files/inifile.h"

#include <QString>

// The five settings as the window applies them; each control brings its value into its own
// range.
struct StoredSettings
{
    qint16 tempo = 0;          // the stored number as a 16-bit value, as the arrows take it
    bool accentOn = false;     // stored as "oui" exactly
    qint16 accentInterval = 0; // as the tempo
    qint32 volume = 0;
    qint32 style = 0; // 1 to 4 picks a style button, any other number none

    friend bool operator==(const StoredSettings &, const StoredSettings &) = default;
};

// What the window shows before any settings are read, which the shipped settings file holds too
// (a test holds the two equal).
inline constexpr StoredSettings kDesignSettings{180, false, 4, 55000, 1};

// The settings file (ProgramFiles::kSettingsFile in the program's folder), section "METRONOME".
class SettingsFile
{
public:
    static constexpr QStringView kSection = u"METRONOME";

    explicit SettingsFile(const QString &fullPath);

    // Missing keys, or values that are not numbers, read as 0 (the accent as off).
    StoredSettings load() const;

    // Each value is written at once, in the order of StoredSettings, the numbers in decimal and the
    // accent as "oui" or "non". Throws IniWriteError at the first failing write, and the later ones
    // are not made.
    void save(const StoredSettings &settings);

private:
    IniFile m_file;
};
