#include "readablecolour.h"

#include <algorithm>
#include <cmath>

namespace ReadableColour {

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

double contrast(const QColor &one, const QColor &other)
{
    const double a = relativeLuminance(one);
    const double b = relativeLuminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool isDark(const QColor &background)
{
    return contrast(Qt::black, background) < contrast(Qt::white, background);
}

QColor against(const QColor &colour, const QColor &background, double ratio)
{
    if (contrast(colour, background) >= ratio)
        return colour;
    // Towards whichever end stands out more from the background.
    const bool darker = !isDark(background);
    const QColor hsl = colour.toHsl();
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    // The lightness in steps of one 8-bit level: the first that reads is the closest.
    for (int level = hsl.lightness(); level >= 0 && level <= 255; level += darker ? -1 : 1) {
        // As drawn: 8 bits a channel.
        const QColor candidate(
            QColor::fromHslF(hue, saturation, static_cast<float>(level) / 255.0F).rgb());
        if (contrast(candidate, background) >= ratio)
            return candidate;
    }
    return darker ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace ReadableColour
