/*
 * Answers method calls and property reads and writes on the bus from the adaptors that are direct
 * children of one owner object, using Qt's meta-object tables. handleMessage() is the way in:
 * calls on the Properties interface go to properties(), others to call() once adaptorFor() has
 * found an adaptor. Both compare D-Bus signatures before they touch a slot or an argument, so a
 * mismatch ends in an error reply with nothing run. No state is kept beyond the owner: the
 * adaptors are looked up again for each message, and introspect() describes them from the same
 * tables.
 */
#include "app/adaptorobject.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMetaMethod>
#include <QMetaProperty>

#include <array>

using namespace Qt::StringLiterals;

namespace {

const QString kProperties = u"org.freedesktop.DBus.Properties"_s;
// As many arguments as QMetaMethod::invoke passes.
constexpr int kMaxArguments = 10;

// Empty for an adaptor without the class info.
QString interfaceOf(const QDBusAbstractAdaptor &adaptor)
{
    const QMetaObject *meta = adaptor.metaObject();
    const int index = meta->indexOfClassInfo("D-Bus Interface");
    return index < 0 ? QString() : QString::fromLatin1(meta->classInfo(index).value());
}

// What an adaptor declares itself, not what QObject and QDBusAbstractAdaptor bring.
int firstOwnMethod()
{
    // Meta-object indexes run from the base class down, so the base's count is the index of the
    // first method a subclass adds.
    return QDBusAbstractAdaptor::staticMetaObject.methodCount();
}
int firstOwnProperty()
{
    return QDBusAbstractAdaptor::staticMetaObject.propertyCount();
}

// The D-Bus signature of a type; "?" for one D-Bus has none for, which no call matches.
QString signatureOf(QMetaType type)
{
    const char *signature = QDBusMetaType::typeToSignature(type);
    return signature != nullptr ? QString::fromLatin1(signature) : u"?"_s;
}

// The parameters' signatures are joined without separators, the form QDBusMessage::signature()
// has, so the two compare as strings: SetPosition(QDBusObjectPath, qlonglong) gives "ox", and a
// slot without parameters gives an empty string.
QString signatureOf(const QMetaMethod &method)
{
    QString signature;
    for (int i = 0; i < method.parameterCount(); ++i)
        signature += signatureOf(method.parameterMetaType(i));
    return signature;
}

// Signals, non-public slots and Q_INVOKABLE methods are not callable from the bus. Introspection,
// lookup and call() all share this test, so what is listed and what can be called stay the same.
bool isMethod(const QMetaMethod &method)
{
    return method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Public;
}

QDBusMessage invalidArguments(const QDBusMessage &message, const QString &what)
{
    return message.createErrorReply(QDBusError::InvalidArgs, what);
}

QString introspectionOf(const QDBusAbstractAdaptor &adaptor)
{
    const QMetaObject *meta = adaptor.metaObject();
    QString xml = u"  <interface name=\"%1\">\n"_s.arg(interfaceOf(adaptor));
    for (int i = firstOwnMethod(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const bool isSignal = method.methodType() == QMetaMethod::Signal;
        if (!isSignal && !isMethod(method))
            continue;
        const QString kind = isSignal ? u"signal"_s : u"method"_s;
        xml += u"    <%1 name=\"%2\">\n"_s.arg(kind, QString::fromLatin1(method.name()));
        const QList<QByteArray> names = method.parameterNames();
        for (int k = 0; k < method.parameterCount(); ++k) {
            const QString name = QString::fromLatin1(names.value(k));
            // Seek(qlonglong Offset) gives an arg named "Offset" of type "x" with direction "in".
            // A signal's arguments carry no direction, since D-Bus takes them as "out".
            xml += u"      <arg%1 type=\"%2\"%3/>\n"_s.arg(
                name.isEmpty() ? QString() : u" name=\"%1\""_s.arg(name),
                signatureOf(method.parameterMetaType(k)),
                isSignal ? QString() : u" direction=\"in\""_s);
        }
        xml += u"    </%1>\n"_s.arg(kind);
    }
    for (int i = firstOwnProperty(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        xml += u"    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n"_s.arg(
            QString::fromLatin1(property.name()), signatureOf(property.metaType()),
            property.isWritable() ? u"readwrite"_s : u"read"_s);
    }
    return xml + u"  </interface>\n"_s;
}

} // namespace

// Being a child of the owner, this object is deleted with it, so the reference does not outlive
// what it refers to.
AdaptorObject::AdaptorObject(QObject &owner)
    : QDBusVirtualObject(&owner)
    , m_owner(owner)
{}

// The name must match exactly; null when no adaptor has it. Adaptors of the owner's own children
// are not considered.
QDBusAbstractAdaptor *AdaptorObject::adaptor(const QString &interface) const
{
    const QList<QDBusAbstractAdaptor *> adaptors =
        m_owner.findChildren<QDBusAbstractAdaptor *>(Qt::FindDirectChildrenOnly);
    for (QDBusAbstractAdaptor *adaptor : adaptors) {
        if (interfaceOf(*adaptor) == interface)
            return adaptor;
    }
    return nullptr;
}

// With an interface given, the method is not checked here: call() reports an unknown one. Without
// it, only the name counts, not the arguments, so a later adaptor with a better fitting overload
// is not tried.
QDBusAbstractAdaptor *AdaptorObject::adaptorFor(const QDBusMessage &message) const
{
    if (!message.interface().isEmpty())
        return adaptor(message.interface());
    // A call may leave the interface out: the first that has the method.
    const QList<QDBusAbstractAdaptor *> adaptors =
        m_owner.findChildren<QDBusAbstractAdaptor *>(Qt::FindDirectChildrenOnly);
    for (QDBusAbstractAdaptor *adaptor : adaptors) {
        const QMetaObject *meta = adaptor->metaObject();
        for (int i = firstOwnMethod(); i < meta->methodCount(); ++i) {
            if (isMethod(meta->method(i)) &&
                QString::fromLatin1(meta->method(i).name()) == message.member())
                return adaptor;
        }
    }
    return nullptr;
}

QString AdaptorObject::introspect(const QString &) const
{
    QString xml;
    const QList<QDBusAbstractAdaptor *> adaptors =
        m_owner.findChildren<QDBusAbstractAdaptor *>(Qt::FindDirectChildrenOnly);
    for (const QDBusAbstractAdaptor *adaptor : adaptors)
        xml += introspectionOf(*adaptor);
    return xml;
}

bool AdaptorObject::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    // Introspection is Qt's, from introspect(); Peer is libdbus's.
    const bool properties = message.interface() == kProperties;
    // Returning false leaves the error reply to Qt. This check is also what lets call() use its
    // adaptor without testing for null.
    if (!properties && adaptorFor(message) == nullptr)
        return false;
    QDBusMessage reply = properties ? this->properties(message) : call(message);
    return connection.send(reply);
}

QDBusMessage AdaptorObject::call(const QDBusMessage &message) const
{
    QDBusAbstractAdaptor *target = adaptorFor(message);
    const QMetaObject *meta = target->metaObject();
    // Kept in a local until the slot returns, because the generic arguments below only point into
    // these values.
    const QVariantList arguments = message.arguments();
    QStringList signatures;
    for (int i = firstOwnMethod(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (!isMethod(method) || QString::fromLatin1(method.name()) != message.member())
            continue;
        const QString signature = signatureOf(method);
        // An overload that does not fit is remembered for the error text, and the search goes on
        // to the next one of that name.
        if (signature != message.signature() || method.parameterCount() > kMaxArguments) {
            signatures << u'(' + signature + u')';
            continue;
        }
        // Unused places stay empty, and invoke() stops at the first empty one: a slot with two
        // parameters fills passed[0] and passed[1] only. Equal signatures mean there is one
        // argument for each parameter.
        std::array<QGenericArgument, kMaxArguments> passed{};
        for (int k = 0; k < method.parameterCount(); ++k)
            passed[k] =
                QGenericArgument(method.parameterMetaType(k).name(), arguments[k].constData());
        // Direct, so the slot has finished before the reply is made. A slot's return value is not
        // passed on.
        method.invoke(target, Qt::DirectConnection, passed[0], passed[1], passed[2], passed[3],
                      passed[4], passed[5], passed[6], passed[7], passed[8], passed[9]);
        return message.createReply();
    }
    // No slot had the name at all, which happens only when the caller named the interface.
    if (signatures.isEmpty()) {
        return message.createErrorReply(
            QDBusError::UnknownMethod,
            u"%1 has no method %2"_s.arg(interfaceOf(*target), message.member()));
    }
    // Seek called with a string is answered "Seek takes (x), not (s)".
    return invalidArguments(message, u"%1 takes %2, not (%3)"_s.arg(message.member(),
                                                                    signatures.join(u" or "_s),
                                                                    message.signature()));
}

QDBusMessage AdaptorObject::properties(const QDBusMessage &message) const
{
    const QString member = message.member();
    const QString wanted = member == u"Get"_s      ? u"ss"_s
                           : member == u"GetAll"_s ? u"s"_s
                           : member == u"Set"_s    ? u"ssv"_s
                                                   : QString();
    if (wanted.isEmpty()) {
        return message.createErrorReply(QDBusError::UnknownMethod,
                                        u"%1 has no method %2"_s.arg(kProperties, member));
    }
    // This must come before the arguments are read: it guarantees that arguments[0], and [1] and
    // [2] where used below, exist.
    if (message.signature() != wanted) {
        return invalidArguments(
            message, u"%1 takes (%2), not (%3)"_s.arg(member, wanted, message.signature()));
    }
    const QVariantList arguments = message.arguments();
    const QString interface = arguments[0].toString();
    QDBusAbstractAdaptor *target = adaptor(interface);
    if (target == nullptr) {
        return message.createErrorReply(QDBusError::UnknownInterface,
                                        u"No interface %1 here"_s.arg(interface));
    }
    const QMetaObject *meta = target->metaObject();
    // GetAll has only one argument, so it must return before arguments[1] is read.
    if (member == u"GetAll"_s) {
        QVariantMap values;
        for (int i = firstOwnProperty(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            values.insert(QString::fromLatin1(property.name()), property.read(target));
        }
        return message.createReply(QVariant::fromValue(values));
    }

    const QString name = arguments[1].toString();
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    // Catches both -1 for an unknown name and inherited properties such as QObject's objectName,
    // which GetAll leaves out too.
    if (index < firstOwnProperty()) {
        return message.createErrorReply(QDBusError::UnknownProperty,
                                        u"%1 has no property %2"_s.arg(interface, name));
    }
    const QMetaProperty property = meta->property(index);
    // Get promises a variant ("v"); without the QDBusVariant wrapper, a double would go out as a
    // plain "d".
    if (member == u"Get"_s)
        return message.createReply(QVariant::fromValue(QDBusVariant(property.read(target))));
    if (!property.isWritable()) {
        return message.createErrorReply(QDBusError::PropertyReadOnly,
                                        u"%1 can only be read"_s.arg(name));
    }
    const QVariant value = arguments[2].value<QDBusVariant>().variant();
    // Compared exactly and before the write, since QMetaProperty::write() would convert: an
    // integer 1 for the double Volume is refused with "Volume is of type d, not i".
    if (value.metaType() != property.metaType()) {
        return invalidArguments(
            message, u"%1 is of type %2, not %3"_s.arg(name, signatureOf(property.metaType()),
                                                       signatureOf(value.metaType())));
    }
    // Only the reply goes out from here; PropertiesChanged is left to the owner, as
    // MediaPlayerBus::announce() does.
    property.write(target, value);
    return message.createReply();
}
