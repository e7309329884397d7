/*
 * Registers a factory with Qt's accessibility layer that wraps each arrows widget in a spin box
 * interface. Values are read from the widget on request and no copy is kept, while actions go
 * through its step(), so assistive tools and the widget share one state. The factory has to be
 * installed before a widget is first queried, since Qt keeps the interface it has created.
 */
#include "accessibleupdown.h"

#include "updown.h"

#include <QAccessibleWidget>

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
        // The cast matters: the value interface is a second base class, so its address differs
        // from that of this object.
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
    // Null tells Qt that this factory does not handle the class, so it goes on looking elsewhere.
    if (className == QLatin1StringView("UpDown") && object && object->isWidgetType())
        return new AccessibleUpDown(static_cast<UpDown *>(object));
    return nullptr;
}

} // namespace

void installAccessibleUpDown()
{
    // The static's initializer runs once, so repeated calls do not add the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleUpDown);
        return true;
    }();
    Q_UNUSED(installed)
}
