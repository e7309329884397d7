#include "beatengine.h"

QString beatSoundFileName(BeatSound sound)
{
    return u"B" + QString::number(static_cast<int>(sound) + 1) + u".wav";
}

QStringList beatSoundFileNames()
{
    QStringList names;
    for (int i = 0; i < kBeatSoundCount; ++i)
        names << beatSoundFileName(static_cast<BeatSound>(i));
    return names;
}

BeatEngine::Beat BeatEngine::nextBeat(const AccentSettings &accent)
{
    if (accent.style >= 1 && accent.style <= 4)
        m_accentStyle = static_cast<qint8>(accent.style);

    // The count wraps after 2^31 beats (years of beating) instead of overflowing.
    m_tickCount = static_cast<qint32>(static_cast<quint32>(m_tickCount) + 1u);

    // The counter runs one past N before falling back to 0, so lowering N below the counter
    // while running lets the counter overrun and start a fresh cycle.
    if (m_beatCounter < qint64{accent.interval} + 1)
        ++m_beatCounter;
    else
        m_beatCounter = 0;

    Beat beat;
    if (m_beatCounter == accent.interval) {
        m_beatCounter = 0;
        if (accent.on && m_accentStyle != 0)
            beat.sound = static_cast<BeatSound>(m_accentStyle);
    }
    beat.indicatorIcon = (m_tickCount % 2 != 0) ? kIndicatorOddBeat : kIndicatorEvenBeat;
    return beat;
}

QString BeatEngine::accentSoundName() const
{
    return m_accentStyle == 0 ? QString()
                              : beatSoundFileName(static_cast<BeatSound>(m_accentStyle));
}
