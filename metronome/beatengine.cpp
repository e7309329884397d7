#include "beatengine.h"

BeatEngine::Beat BeatEngine::nextBeat(int style, int accentInterval, bool accentOn)
{
    if (style >= 1 && style <= 4)
        m_accentSoundName = u"B" + QString::number(style + 1) + u".wav";

    // The count wraps after 2^31 beats (years of beating) instead of overflowing.
    m_tickCount = static_cast<qint32>(static_cast<quint32>(m_tickCount) + 1u);

    // The counter runs one past N before falling back to 0, so lowering N below the counter
    // while running lets the counter overrun and start a fresh cycle.
    if (m_beatCounter < qint64{accentInterval} + 1)
        ++m_beatCounter;
    else
        m_beatCounter = 0;

    Beat beat;
    if (m_beatCounter == accentInterval) {
        m_beatCounter = 0;
        beat.soundName = accentOn ? m_accentSoundName : kClickSound;
    } else {
        beat.soundName = kClickSound;
    }
    beat.indicatorIcon = (m_tickCount % 2 != 0) ? kIndicatorOddBeat : kIndicatorEvenBeat;
    return beat;
}
