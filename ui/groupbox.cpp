/*
 * Paints the group box from a stored pixmap, and redraws that pixmap only when the values its look
 * is compared by have changed.
 */
#include "groupbox.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionGroupBox>

void GroupBox::paintEvent(QPaintEvent *)
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const Look look{option.text,
                    style()->name(),
                    font().key(),
                    option.palette.cacheKey(),
                    static_cast<int>(option.state),
                    devicePixelRatioF(),
                    size()};
    // The pixmap is sized in device pixels: a 200×100 box at ratio 1.5 needs 300×150, and
    // setDevicePixelRatio() lets the painter keep using widget coordinates.
    if (m_drawn.isNull() || look != m_look) {
        m_look = look;
        m_drawn = QPixmap(size() * look.ratio);
        m_drawn.setDevicePixelRatio(look.ratio);
        m_drawn.fill(Qt::transparent);
        QPainter painter(&m_drawn);
        // What a painter on the widget itself starts with.
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        painter.setLayoutDirection(layoutDirection());
        style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, this);
    }
    QPainter(this).drawPixmap(0, 0, m_drawn);
}
