#include "updown.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

UpDown::UpDown(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_repeat, &QTimer::timeout, this, &UpDown::repeatStep);
}

void UpDown::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    m_position = std::clamp(m_position, m_minimum, m_maximum);
}

void UpDown::setPosition(int position)
{
    m_position = std::clamp(position, m_minimum, m_maximum);
}

void UpDown::step(Direction direction)
{
    const qint64 wanted =
        qint64{m_position} + (direction == Direction::Up ? m_increment : -qint64{m_increment});
    int next = static_cast<int>(std::clamp<qint64>(wanted, m_minimum, m_maximum));
    if (m_wrap && wanted > m_maximum)
        next = m_minimum;
    else if (m_wrap && wanted < m_minimum)
        next = m_maximum;
    if (next != m_position) {
        m_position = next;
        if (m_buddy)
            m_buddy->setText(QString::number(m_position));
    }
    // Like the platform's arrows, a step at a range end is still reported: a position the
    // program put at the end (say from the settings) can then be wrapped by the handler.
    Q_EMIT stepped(direction);
}

UpDown::Part UpDown::partAt(QPoint point) const
{
    if (partRect(Part::Up).contains(point))
        return Part::Up;
    if (partRect(Part::Down).contains(point))
        return Part::Down;
    return Part::None;
}

QRect UpDown::partRect(Part part) const
{
    const int upperHeight = height() / 2 + height() % 2;
    if (part == Part::Up)
        return {0, 0, width(), upperHeight};
    if (part == Part::Down)
        return {0, upperHeight, width(), height() - upperHeight};
    return {};
}

void UpDown::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    for (const Part part : {Part::Up, Part::Down}) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = partRect(part);
        if (m_pressed == part)
            button.state |= QStyle::State_Sunken;
        else
            button.state |= QStyle::State_Raised;
        painter.drawControl(QStyle::CE_PushButtonBevel, button);

        QStyleOption arrow = button;
        arrow.rect = button.rect.adjusted(2, 1, -2, -1);
        painter.drawPrimitive(
            part == Part::Up ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, arrow);
    }
}

void UpDown::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    m_pressed = partAt(event->position().toPoint());
    if (m_pressed == Part::None)
        return;
    update();
    step(m_pressed == Part::Up ? Direction::Up : Direction::Down);
    m_repeat.start(style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold, nullptr, this));
}

void UpDown::repeatStep()
{
    if (m_pressed == Part::None) {
        m_repeat.stop();
        return;
    }
    m_repeat.setInterval(style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate, nullptr, this));
    // Held arrows repeat only while the pointer stays on the arrow that was pressed.
    if (partAt(mapFromGlobal(QCursor::pos())) == m_pressed)
        step(m_pressed == Part::Up ? Direction::Up : Direction::Down);
}

void UpDown::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasHeld = event->button() == Qt::LeftButton && m_pressed != Part::None;
    if (event->button() == Qt::LeftButton) {
        m_pressed = Part::None;
        m_repeat.stop();
        update();
    }
    const bool over = rect().contains(event->position().toPoint());
    const bool handled = event->button() == Qt::LeftButton || event->button() == Qt::RightButton ||
                         event->button() == Qt::MiddleButton;
    // While the left button is held the arrows keep the mouse, so its release counts wherever
    // it happens.
    if (handled && (over || wasHeld))
        Q_EMIT mouseReleased(event->button());
}

void UpDown::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        step(Direction::Up);
        break;
    case Qt::Key_Down:
        step(Direction::Down);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void UpDown::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_pressed = Part::None;
        m_repeat.stop();
    }
    QWidget::changeEvent(event);
}
