// The desktop's accessibility switch, as a session with a screen reader running offers it: owns
// "org.a11y.Bus" on the session bus, tells every program where the accessibility bus is and that a
// screen reader is on. Qt and libatspi find the bus this way.
//
// Usage: metronome_atspi_bus ADDRESS   (the accessibility bus; the session bus is the one of
// DBUS_SESSION_BUS_ADDRESS). Runs until it is stopped.
//
// The stock launcher would start a bus of its own that only its user may join; the session from
// session.sh uses one bus for both, open to every local user.

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>

#include <cstdio>

using namespace Qt::StringLiterals;

class AccessibilityBus : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

public:
    explicit AccessibilityBus(QString address, QObject *parent = nullptr)
        : QObject(parent)
        , m_address(std::move(address))
    {}

public Q_SLOTS:
    QString GetAddress() const { return m_address; }

private:
    const QString m_address;
};

// Read as D-Bus properties of the same object.
class AccessibilityStatus : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled READ isEnabled)
    Q_PROPERTY(bool ScreenReaderEnabled READ isEnabled)

public:
    explicit AccessibilityStatus(QObject *object)
        : QDBusAbstractAdaptor(object)
    {}

    bool isEnabled() const { return true; }
};

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: metronome_atspi_bus ADDRESS\n");
        return 2;
    }

    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        std::fprintf(stderr, "metronome_atspi_bus: no session bus\n");
        return 1;
    }
    AccessibilityBus bus(arguments.at(1));
    new AccessibilityStatus(&bus);
    if (!session.registerObject(u"/org/a11y/bus"_s, &bus,
                                QDBusConnection::ExportAllSlots |
                                    QDBusConnection::ExportAdaptors) ||
        !session.registerService(u"org.a11y.Bus"_s)) {
        std::fprintf(stderr, "metronome_atspi_bus: cannot own org.a11y.Bus\n");
        return 1;
    }
    return QCoreApplication::exec();
}

#include "atspibus.moc"
