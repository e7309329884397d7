#include "updown.h"

#include <QAccessibleWidget>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace {

// What a screen reader sees of the arrows: a spin box with its value and range, whose increase
// and decrease actions step as the arrows do.
class AccessibleUpDown : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit AccessibleUpDown(UpDown *upDown)
        : QAccessibleWidget(upDown, QAccessible::SpinBox)
    {
        addControllingSignal(QStringLiteral("stepped(UpDown::Direction)"));
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return QString::number(upDown()->position());
        return QAccessibleWidget::text(type);
    }

    QVariant currentValue() const override { return upDown()->position(); }
    void setCurrentValue(const QVariant &) override {} // only steps move it, as for a user
    QVariant maximumValue() const override { return upDown()->maximum(); }
    QVariant minimumValue() const override { return upDown()->minimum(); }
    QVariant minimumStepSize() const override { return upDown()->increment(); }

    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString &action) override
    {
        if (action == increaseAction())
            upDown()->step(UpDown::Direction::Up);
        else if (action == decreaseAction())
            upDown()->step(UpDown::Direction::Down);
    }

private:
    UpDown *upDown() const { return static_cast<UpDown *>(widget()); }
};

QAccessibleInterface *accessibleUpDown(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("UpDown") && object && object->isWidgetType())
        return new AccessibleUpDown(static_cast<UpDown *>(object));
    return nullptr;
}

} // namespace

UpDown::UpDown(QWidget *parent)
    : QWidget(parent)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(accessibleUpDown);
        return true;
    }();
    Q_UNUSED(accessibleInstalled)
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
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    m_pressed = halfAt(event->position().toPoint());
    if (m_pressed == ArrowHalf::None)
        return;
    update();
    step(m_pressed == ArrowHalf::Up ? Direction::Up : Direction::Down);
    m_repeat.start(style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold, nullptr, this));
}

void UpDown::repeatStep()
{
    if (m_pressed == ArrowHalf::None) {
        m_repeat.stop();
        return;
    }
    m_repeat.setInterval(style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate, nullptr, this));
    // Held arrows repeat only while the pointer stays on the arrow that was pressed.
    if (halfAt(mapFromGlobal(QCursor::pos())) == m_pressed)
        step(m_pressed == ArrowHalf::Up ? Direction::Up : Direction::Down);
}

void UpDown::mouseReleaseEvent(QMouseEvent *event)
{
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
        m_pressed = ArrowHalf::None;
        m_repeat.stop();
    }
    QWidget::changeEvent(event);
}
