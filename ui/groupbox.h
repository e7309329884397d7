#pragma once

#include <QGroupBox>
#include <QPixmap>
#include <QPointer>

class QPainter;
class QStyleOptionGroupBox;

// A group box that keeps what it drew behind one child that repaints on every beat (the beat
// indicator): that repaint then costs a copy of a small picture instead of the style drawing the
// frame and laying out the caption's text again. Only the child's area is kept, a few KB.
class GroupBox : public QGroupBox
{
    Q_OBJECT

public:
    using QGroupBox::QGroupBox;

    // `child` lies inside this box; what the box draws behind it is kept from now on.
    void keepBehind(QWidget *child);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Everything the drawing depends on.
    struct Look
    {
        QString text;
        QString style;
        QString font;
        qint64 palette = 0;
        int state = 0;
        qreal ratio = 0;
        QSize size;
        QRect kept;

        friend bool operator==(const Look &, const Look &) = default;
    };

    void draw(QPainter &painter, const QStyleOptionGroupBox &option);

    QPointer<QWidget> m_child;
    QPixmap m_behind;
    Look m_look;
};
