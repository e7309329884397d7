#pragma once

#include <QColor>

// Colours that text can be read in, by the contrast ratio of the web's accessibility guidelines:
// (L1 + 0.05) / (L2 + 0.05) of the two relative luminances, 1 to 21.
namespace ReadableColour {

// Text needs 4.5:1 to be read by most people; a picture's outlines 3:1.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kGraphicContrast = 3.0;

double relativeLuminance(const QColor &colour);
double contrast(const QColor &one, const QColor &other);
// Whether dark things stand out less on `background` than light ones.
bool isDark(const QColor &background);

// `colour` with the same hue and saturation, made darker on a light background and lighter on a
// dark one just enough to reach `ratio` against `background` (unchanged when it already does).
QColor against(const QColor &colour, const QColor &background, double ratio);

} // namespace ReadableColour
