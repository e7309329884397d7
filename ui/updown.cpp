/*
 * Draws two stacked arrows and turns mouse presses, held buttons and the Up and Down keys into
 * steps of a bounded integer. Every such input goes through step(), which moves the position,
 * writes it to the buddy and then emits stepped. The pressed half is shared by painting, the
 * repeat timer and the release, while a separate flag pairs key steps with a single
 * stepKeyReleased.
 */
#include "updown.h"

#include "accessibleupdown.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

UpDown::UpDown(QWidget *parent)
    : QWidget(parent)
{
    installAccessibleUpDown();
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_repeat, &QTimer::timeout, this, &UpDown::repeatStep);
}

void UpDown::setRange(int minimum, int maximum)
{
    // A maximum below the minimum is raised to it, so setRange(5, 3) leaves the range 5 to 5 and
    // the clamp below always has valid bounds.
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    m_position = std::clamp(m_position, m_minimum, m_maximum);
}

void UpDown::setPosition(int position)
{
    // Neither emits stepped nor rewrites the buddy's text, so a handler of stepped can correct the
    // position from here without setting off another step.
    position = std::clamp(position, m_minimum, m_maximum);
    if (position == m_position)
        return;
    m_position = position;
    announcePosition();
}

void UpDown::announcePosition()
{
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_position);
        QAccessible::updateAccessibility(&event);
    }
}

void UpDown::step(Direction direction)
{
    // Summed in 64 bits, because a position near the limits of int could overflow before it is
    // clamped.
    const qint64 wanted =
        qint64{m_position} + (direction == Direction::Up ? m_increment : -qint64{m_increment});
    int next = static_cast<int>(std::clamp<qint64>(wanted, m_minimum, m_maximum));
    // Wrapping lands on the opposite end and drops the excess: in a range of 2 to 9 with an
    // increment of 3, a step up from 8 wants 11 and gives 2. Without wrapping it stops at 9.
    if (m_wrap && wanted > m_maximum)
        next = m_minimum;
    else if (m_wrap && wanted < m_minimum)
        next = m_maximum;
    if (next != m_position) {
        m_position = next;
        if (m_buddy)
            m_buddy->setText(QString::number(m_position));
        announcePosition();
    }
    // A step at a range end is still reported, as desktop spin arrows report theirs: a position
    // the program put at the end (say from the settings) can then be wrapped by the handler.
    Q_EMIT stepped(direction);
}

UpDown::ArrowHalf UpDown::halfAt(QPoint point) const
{
    if (halfRect(ArrowHalf::Up).contains(point))
        return ArrowHalf::Up;
    if (halfRect(ArrowHalf::Down).contains(point))
        return ArrowHalf::Down;
    return ArrowHalf::None;
}

QRect UpDown::halfRect(ArrowHalf half) const
{
    // An odd height gives its spare pixel to the upper arrow: 21 splits into 11 and 10, with no
    // gap between the halves.
    const int upperHeight = height() / 2 + height() % 2;
    if (half == ArrowHalf::Up)
        return {0, 0, width(), upperHeight};
    if (half == ArrowHalf::Down)
        return {0, upperHeight, width(), height() - upperHeight};
    return {};
}

void UpDown::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    for (const ArrowHalf half : {ArrowHalf::Up, ArrowHalf::Down}) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = halfRect(half);
        if (m_pressed == half)
            button.state |= QStyle::State_Sunken;
        else
            button.state |= QStyle::State_Raised;
        painter.drawControl(QStyle::CE_PushButtonBevel, button);

        QStyleOption arrow = button;
        arrow.rect = button.rect.adjusted(2, 1, -2, -1);
        painter.drawPrimitive(half == ArrowHalf::Up ? QStyle::PE_IndicatorArrowUp
                                                    : QStyle::PE_IndicatorArrowDown,
                              arrow);
    }
}

void UpDown::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from the parent and brings the matching release here, where
    // mouseReleased may report it.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    m_pressed = halfAt(event->position().toPoint());
    if (m_pressed == ArrowHalf::None)
        return;
    update();
    // The first step comes at once; the timer then waits the style's longer threshold before
    // repeatStep takes over.
    step(m_pressed == ArrowHalf::Up ? Direction::Up : Direction::Down);
    m_repeat.start(style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold, nullptr, this));
}

void UpDown::repeatStep()
{
    // A handler of stepped may disable the widget during the press, before the timer is started;
    // this stops the timer at its first tick.
    if (m_pressed == ArrowHalf::None) {
        m_repeat.stop();
        return;
    }
    // Replaces the initial threshold with the style's repeat rate for the ticks that follow.
    m_repeat.setInterval(style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate, nullptr, this));
    // Held arrows repeat only while the pointer stays on the arrow that was pressed.
    if (halfAt(mapFromGlobal(QCursor::pos())) == m_pressed)
        step(m_pressed == ArrowHalf::Up ? Direction::Up : Direction::Down);
}

void UpDown::mouseReleaseEvent(QMouseEvent *event)
{
    // Read before the pressed half is cleared below, or a left release outside the widget would go
    // unreported.
    const bool wasHeld = event->button() == Qt::LeftButton && m_pressed != ArrowHalf::None;
    if (event->button() == Qt::LeftButton) {
        m_pressed = ArrowHalf::None;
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
        // Set before the step, so that if a handler moves the focus away, focusOutEvent still
        // reports the end of the hold. A held key steps through the keyboard's own repeat, not the
        // timer.
        m_stepKeyHeld = true;
        step(Direction::Up);
        break;
    case Qt::Key_Down:
        m_stepKeyHeld = true;
        step(Direction::Down);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void UpDown::keyReleaseEvent(QKeyEvent *event)
{
    const bool stepKey = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    if (!stepKey) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // A held key repeats as pairs of press and release: only the last release lets it go.
    if (!event->isAutoRepeat() && m_stepKeyHeld) {
        // Cleared before the signal, so a handler that moves the focus does not cause a second
        // report.
        m_stepKeyHeld = false;
        Q_EMIT stepKeyReleased();
    }
}

void UpDown::focusOutEvent(QFocusEvent *event)
{
    // The key's release then goes to another control.
    if (m_stepKeyHeld) {
        m_stepKeyHeld = false;
        Q_EMIT stepKeyReleased();
    }
    QWidget::focusOutEvent(event);
}

void UpDown::changeEvent(QEvent *event)
{
    // A disabled widget does not handle the mouse release that would otherwise end the hold, so
    // the repeat is ended here.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_pressed = ArrowHalf::None;
        m_repeat.stop();
    }
    QWidget::changeEvent(event);
}
