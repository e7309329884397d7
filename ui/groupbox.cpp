/*
 * Paints the group box either in full through the style or, when only the kept child's area is
 * dirty and nothing in Look has changed, by copying a stored pixmap. A full paint refreshes that
 * pixmap when it is missing or outdated.
 */
#include "groupbox.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionGroupBox>

void GroupBox::keepBehind(QWidget *child)
{
    m_child = child;
    m_behind = QPixmap();
    update();
}

void GroupBox::paintEvent(QPaintEvent *event)
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const Look look{option.text,
                    style()->name(),
                    font().key(),
                    option.palette.cacheKey(),
                    static_cast<int>(option.state),
                    devicePixelRatioF(),
                    size(),
                    m_child ? m_child->geometry() : QRect()};
    // A deleted child gives an empty `kept`, which contains no dirty area, so the box is drawn in
    // full.
    if (!m_behind.isNull() && look == m_look && look.kept.contains(event->rect())) {
        QPainter(this).drawPixmap(look.kept.topLeft(), m_behind);
        return;
    }
    QPainter painter(this);
    draw(painter, option);
    if (!m_behind.isNull() && look == m_look)
        return; // what lies behind the child is kept already
    m_look = look;
    m_behind = QPixmap();
    if (look.kept.isEmpty())
        return;
    // Sized in device pixels: a 48x48 child at ratio 2 needs 96x96. The translation below puts the
    // child's corner at the pixmap's origin.
    m_behind = QPixmap(look.kept.size() * look.ratio);
    m_behind.setDevicePixelRatio(look.ratio);
    m_behind.fill(Qt::transparent);
    QPainter behind(&m_behind);
    behind.translate(-look.kept.topLeft());
    draw(behind, option);
}

void GroupBox::draw(QPainter &painter, const QStyleOptionGroupBox &option)
{
    // What a painter on the widget itself starts with.
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.setLayoutDirection(layoutDirection());
    style()->drawComplexControl(QStyle::CC_GroupBox, &option, &painter, this);
}
