// The settings a GNOME session's desktop portal gives its programs: owns
// "org.freedesktop.portal.Desktop" on the session bus and answers org.freedesktop.portal.Settings
// with GNOME's defaults for what a window's frame is drawn from (the title bar's buttons, the
// light colour scheme). Qt draws its GNOME-style title bar from these; without a portal it draws
// the bar with no buttons at all.
//
// Usage: metronome_portal_settings   (on the bus of DBUS_SESSION_BUS_ADDRESS). Runs until it is
// stopped.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using Namespaces = QMap<QString, QVariantMap>;

Namespaces gnomeDefaults()
{
    return {
        {u"org.gnome.desktop.wm.preferences"_s,
         {{u"button-layout"_s, u"appmenu:close"_s}, {u"titlebar-font"_s, u"Cantarell Bold 11"_s}}},
        {u"org.freedesktop.appearance"_s,
         {{u"color-scheme"_s, QVariant::fromValue(0U)}, {u"contrast"_s, QVariant::fromValue(0U)}}},
    };
}

// A namespace pattern of ReadAll: a name, or a prefix ending in '*'; none at all asks for all.
bool matches(const QStringList &patterns, const QString &name)
{
    if (patterns.isEmpty())
        return true;
    for (const QString &pattern : patterns) {
        if (pattern.isEmpty() || pattern == name ||
            (pattern.endsWith(u'*') && name.startsWith(pattern.chopped(1))))
            return true;
    }
    return false;
}

} // namespace

class PortalSettings : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
    Q_PROPERTY(uint version READ version)

public:
    uint version() const { return 2; }

public Q_SLOTS:
    Namespaces ReadAll(const QStringList &patterns) const
    {
        Namespaces found;
        for (auto entry = m_settings.cbegin(); entry != m_settings.cend(); ++entry) {
            if (matches(patterns, entry.key()))
                found.insert(entry.key(), entry.value());
        }
        return found;
    }

    QDBusVariant ReadOne(const QString &space, const QString &key) const
    {
        const QVariant value = m_settings.value(space).value(key);
        if (!value.isValid())
            sendErrorReply(u"org.freedesktop.portal.Error.NotFound"_s,
                           u"Requested setting not found"_s);
        return QDBusVariant(value);
    }

    // The first version's call, whose answer is a variant holding the variant.
    QDBusVariant Read(const QString &space, const QString &key) const
    {
        return QDBusVariant(QVariant::fromValue(ReadOne(space, key)));
    }

Q_SIGNALS:
    void SettingChanged(const QString &space, const QString &key, const QDBusVariant &value);

private:
    const Namespaces m_settings = gnomeDefaults();
};

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    qDBusRegisterMetaType<Namespaces>();

    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        std::fprintf(stderr, "metronome_portal_settings: no session bus\n");
        return 1;
    }
    PortalSettings settings;
    if (!session.registerObject(u"/org/freedesktop/portal/desktop"_s, &settings,
                                QDBusConnection::ExportAllSlots |
                                    QDBusConnection::ExportAllSignals |
                                    QDBusConnection::ExportAllProperties) ||
        !session.registerService(u"org.freedesktop.portal.Desktop"_s)) {
        std::fprintf(stderr,
                     "metronome_portal_settings: cannot own org.freedesktop.portal.Desktop\n");
        return 1;
    }
    return QCoreApplication::exec();
}

#include "portalsettings.moc"
