#pragma once

#include <QString>

// The accent cycle: which sound each beat plays and which picture the beat indicator shows.
class BeatEngine
{
public:
    // The beat indicator's pictures, by their number in the icon library.
    static constexpr int kIndicatorAtRest = 7;
    static constexpr int kIndicatorOddBeat = 9;
    static constexpr int kIndicatorEvenBeat = 11;

    static inline const QString kClickSound = QStringLiteral("B1.wav");

    struct Beat
    {
        QString soundName;
        int indicatorIcon = kIndicatorAtRest;
    };

    // One beat. `style` is the number (1–4) of the checked accent style, `accentInterval` the N of
    // "an accent every N beats".
    Beat nextBeat(int style, int accentInterval, bool accentOn);

    // Stop: the accent cycle starts afresh at the next start. The tick count goes on, so the
    // indicator continues its alternation where it was.
    void resetCycle() { m_beatCounter = 0; }

    const QString &accentSoundName() const { return m_accentSoundName; }
    qint32 tickCount() const { return m_tickCount; }
    qint32 beatCounter() const { return m_beatCounter; }
    void setBeatCounter(qint32 counter) { m_beatCounter = counter; }

private:
    QString m_accentSoundName;
    qint32 m_tickCount = 0;
    qint32 m_beatCounter = 0;
};
