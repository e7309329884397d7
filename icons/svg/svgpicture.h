#pragma once

#include <QImage>
#include <QPixmap>

class QSvgRenderer;

// How each of our SVG pictures becomes pixels: drawn on a transparent square.

// A square `edge` device pixels wide; null when the renderer holds no valid picture.
QImage svgImage(QSvgRenderer &renderer, int edge);

// The picture at `size` logical pixels, sharp at `devicePixelRatio`; null when it is not valid.
QPixmap svgPixmap(QSvgRenderer &renderer, int size, qreal devicePixelRatio);

// The device pixels a picture of `size` logical pixels takes at `devicePixelRatio`.
int svgEdge(int size, qreal devicePixelRatio);
