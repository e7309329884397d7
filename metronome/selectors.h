#pragma once

#include <QString>

// The tempo and accent-interval selectors: what a step leaves, and how the displays show it.
namespace Selectors {

// The tempos the metronome plays.
inline constexpr int kTempoSlowest = 30;
inline constexpr int kTempoFastest = 400;
// The tempo arrows move one step past each end so that passing it can be seen: 401 wraps to 30
// and 29 to 400.
inline constexpr int kTempoMinimum = kTempoSlowest - 1;
inline constexpr int kTempoMaximum = kTempoFastest + 1;
inline constexpr int kAccentMinimum = 1;
inline constexpr int kAccentMaximum = 12;
inline constexpr int kNormalTempoStep = 1;
inline constexpr int kHeldTempoStep = 10;
inline constexpr int kHoldMs = 2000;

// A step past one end of [lowest, highest] comes back in at the other.
inline int wrapped(int position, int lowest, int highest)
{
    if (position > highest)
        return lowest;
    if (position < lowest)
        return highest;
    return position;
}

inline int tempoAfterStep(int position)
{
    return wrapped(position, kTempoSlowest, kTempoFastest);
}

inline int accentIntervalAfterStep(int position)
{
    return wrapped(position, kAccentMinimum, kAccentMaximum);
}

// Zero-padded on the left, as the displays' edit masks show them.
inline QString tempoDisplay(int position)
{
    return QStringLiteral("%1").arg(position, 3, 10, QLatin1Char('0'));
}

inline QString accentIntervalDisplay(int position)
{
    return QStringLiteral("%1").arg(position, 2, 10, QLatin1Char('0'));
}

} // namespace Selectors
