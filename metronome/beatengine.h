#pragma once

#include "metronome/iconnumbers.h"

#include <QString>
#include <QStringList>

// The five sounds a beat can play: the click, then the accent of each style.
enum class BeatSound : quint8
{
    Click,
    Accent1,
    Accent2,
    Accent3,
    Accent4
};
inline constexpr int kBeatSoundCount = 5;

// "B1.wav" for the click, "B2.wav" … "B5.wav" for the accents of styles 1 to 4.
QString beatSoundFileName(BeatSound sound);
QStringList beatSoundFileNames();

// What the accent controls say: the checked style (1–4, anything else keeps the last one), the
// N of "an accent every N beats", and whether accents are on.
struct AccentSettings
{
    int style = 1;
    int interval = 4;
    bool on = false;

    friend bool operator==(const AccentSettings &, const AccentSettings &) = default;
};

// The accent cycle: which sound each beat plays and which picture the beat indicator shows. A plain
// value, so that the sound thread can run a copy of it ahead to know what the coming beats play.
class BeatEngine
{
public:
    // The beat indicator's pictures.
    static constexpr int kIndicatorAtRest = IconNumber::kBeatAtRest;
    static constexpr int kIndicatorOddBeat = IconNumber::kOddBeat;
    static constexpr int kIndicatorEvenBeat = IconNumber::kEvenBeat;

    struct Beat
    {
        BeatSound sound = BeatSound::Click;
        int indicatorIcon = kIndicatorAtRest;
    };

    // One beat, with the accent controls as they are at that beat.
    Beat nextBeat(const AccentSettings &accent);

    // Stop: the accent cycle starts afresh at the next start. The tick count goes on, so the
    // indicator continues its alternation where it was.
    void resetCycle() { m_beatCounter = 0; }

    // The file of the accent of the style seen at the last beat; empty before the first beat.
    QString accentSoundName() const;
    qint32 tickCount() const { return m_tickCount; }
    qint32 beatCounter() const { return m_beatCounter; }
    void setBeatCounter(qint32 counter) { m_beatCounter = counter; }

private:
    qint32 m_tickCount = 0;
    qint32 m_beatCounter = 0;
    qint8 m_accentStyle = 0; // none before the first beat
};
