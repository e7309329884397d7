#pragma once

#include <QGroupBox>
#include <QPixmap>

// A group box that keeps the frame and caption it drew. A child that repaints on every beat (the
// beat indicator, drawn over the box) then costs a copy of that picture instead of the style
// drawing the frame and laying out the caption's text again.
class GroupBox : public QGroupBox
{
    Q_OBJECT

public:
    using QGroupBox::QGroupBox;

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

        friend bool operator==(const Look &, const Look &) = default;
    };

    QPixmap m_drawn;
    Look m_look;
};
