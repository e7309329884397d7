/*
 * Draws a parsed SVG into a square image counted in device pixels, then labels the result with its
 * pixel ratio.
 */
#include "icons/svg/svgpicture.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

QImage svgImage(QSvgRenderer &renderer, int edge)
{
    if (!renderer.isValid() || edge <= 0)
        return {};
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, edge, edge));
    return image;
}

int svgEdge(int size, qreal devicePixelRatio)
{
    // Rounded up so that a fraction still gets its pixel: 16 at 1.1 is 17.6, giving 18.
    return static_cast<int>(std::ceil(size * devicePixelRatio));
}

QPixmap svgPixmap(QSvgRenderer &renderer, int size, qreal devicePixelRatio)
{
    QImage image = svgImage(renderer, svgEdge(size, devicePixelRatio));
    if (image.isNull())
        return {};
    // Set only after drawing, which works in device pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(std::move(image));
}
