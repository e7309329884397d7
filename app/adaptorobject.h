#pragma once

#include <QDBusVirtualObject>
#include <QObject>

class QDBusAbstractAdaptor;
class QMetaObject;

// An object on the bus served from the adaptors of `owner` (its QDBusAbstractAdaptor children,
// each with its "D-Bus Interface" class info): their public slots are the methods, their
// properties the properties, as Qt exports them. Unlike Qt's own export it holds every call to
// the types D-Bus gives: a method called with other arguments, or a property set to a value of
// another type (a string "0.3" for a double), is answered org.freedesktop.DBus.Error.InvalidArgs
// and changes nothing, where Qt would convert what it can and fail the rest as an internal
// error.
class AdaptorObject final : public QDBusVirtualObject
{
    Q_OBJECT

public:
    explicit AdaptorObject(QObject &owner);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QDBusAbstractAdaptor *adaptor(const QString &interface) const;
    QDBusAbstractAdaptor *adaptorFor(const QDBusMessage &message) const;
    QDBusMessage call(const QDBusMessage &message) const;
    QDBusMessage properties(const QDBusMessage &message) const;

    QObject &m_owner;
};
