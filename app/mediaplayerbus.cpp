#include "app/mediaplayerbus.h"

#include "app/adaptorobject.h"
#include "metronome/soundservice.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString kObjectPath = u"/org/mpris/MediaPlayer2"_s;
const QString kPlayerInterface = u"org.mpris.MediaPlayer2.Player"_s;
// RequestName: fail at once rather than queue; the answer that the name is ours.
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;

// How often a bus that went away is looked for again.
constexpr int kLookForBusMs = 1000;

// Where the session names no bus, libdbus would start one of its own (dbus-launch, where it is
// installed): a daemon that outlives the program and that no media key reaches. A bus is only
// looked for where the session has one: its address given, or the user's bus in the runtime
// folder. Empty when there is one; else why not.
QString whyNoSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return {};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime + u"/bus"_s).exists())
        return {};
    return u"the session gives no bus address"_s;
}

// A bus at a path that is not there cannot answer: nothing to try (the socket's file of the
// session's "unix:path=" address, or the user's bus).
bool busSocketMissing()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/bus"_s;
    if (address.isEmpty())
        return !QFileInfo::exists(runtimeBus);
    static const QRegularExpression path(u"^unix:(?:[^;]*,)?path=([^,;]+)"_s);
    const QRegularExpressionMatch match = path.match(address);
    return match.hasMatch() &&
           !QFileInfo::exists(QUrl::fromPercentEncoding(match.captured(1).toUtf8()));
}

} // namespace

// org.mpris.MediaPlayer2: the player as a program.
class MediaPlayerRoot : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)

public:
    explicit MediaPlayerRoot(MediaPlayerBus &player)
        : QDBusAbstractAdaptor(&player)
        , m_player(player)
    {}

    bool yes() const { return true; }
    bool no() const { return false; }
    bool canRaise() const { return m_player.controls().canRaise(); }
    QString identity() const { return m_player.identity(); }
    QString desktopEntry() const { return m_player.desktopId(); }
    QStringList none() const { return {}; }

public Q_SLOTS:
    void Raise() { m_player.controls().raise(); }
    void Quit() { m_player.controls().quit(); }

private:
    MediaPlayerBus &m_player;
};

// org.mpris.MediaPlayer2.Player: the beat. It plays or it is stopped, at one tempo and rate,
// with no track to move in.
class MediaPlayerPlayer : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)

public:
    explicit MediaPlayerPlayer(MediaPlayerBus &player)
        : QDBusAbstractAdaptor(&player)
        , m_player(player)
    {}

    QString playbackStatus() const { return m_player.playbackStatus(); }
    double rate() const { return 1.0; }
    void setRate(double) {} // the tempo is the metronome's own setting
    QVariantMap metadata() const { return m_player.metadata(); }
    double volume() const { return MediaPlayerBus::volumeFor(m_player.controls().volume()); }
    void setVolume(double volume)
    {
        if (const std::optional<quint16> level = MediaPlayerBus::levelFor(volume))
            m_player.controls().setVolume(*level);
    }
    qlonglong position() const { return 0; }
    bool yes() const { return true; }
    bool no() const { return false; }

public Q_SLOTS:
    void Play() { m_player.controls().setPlaying(true); }
    // A metronome has no pause: the beat stops, and the next Play starts it from the first beat.
    void Pause() { m_player.controls().setPlaying(false); }
    void PlayPause() { m_player.controls().setPlaying(!m_player.controls().isPlaying()); }
    void Stop() { m_player.controls().setPlaying(false); }
    void Next() {}
    void Previous() {}
    // Named as MPRIS names them, for the introspection.
    void Seek([[maybe_unused]] qlonglong Offset) {}
    void SetPosition([[maybe_unused]] const QDBusObjectPath &TrackId,
                     [[maybe_unused]] qlonglong Position)
    {}
    void OpenUri([[maybe_unused]] const QString &Uri) {}

Q_SIGNALS:
    void Seeked(qlonglong Position);

private:
    MediaPlayerBus &m_player;
};

MediaPlayerBus::MediaPlayerBus(PlayerControls &controls, QString identity, QString desktopId)
    : m_controls(controls)
    , m_identity(std::move(identity))
    , m_desktopId(std::move(desktopId))
{
    m_announce.setSingleShot(true);
    m_announce.setInterval(0);
    connect(&m_announce, &QTimer::timeout, this, &MediaPlayerBus::announce);
    m_lookForBus.setInterval(kLookForBusMs);
    connect(&m_lookForBus, &QTimer::timeout, this, &MediaPlayerBus::lookForBus);
    connect(&m_controls, &PlayerControls::playingChanged, this,
            [this] { changed(u"PlaybackStatus"_s); });
    connect(&m_controls, &PlayerControls::tempoChanged, this, [this] { changed(u"Metadata"_s); });
    connect(&m_controls, &PlayerControls::volumeChanged, this, [this] { changed(u"Volume"_s); });
}

MediaPlayerBus::~MediaPlayerBus()
{
    if (m_joined)
        QDBusConnection(m_connection).unregisterObject(kObjectPath);
}

QString MediaPlayerBus::busName()
{
    return u"org.mpris.MediaPlayer2.metronome"_s;
}

double MediaPlayerBus::volumeFor(quint16 level)
{
    return double(level) / SoundService::kFullVolume;
}

std::optional<quint16> MediaPlayerBus::levelFor(double volume)
{
    if (std::isnan(volume))
        return std::nullopt;
    const double clamped = std::clamp(volume, 0.0, 1.0);
    return static_cast<quint16>(std::lround(clamped * SoundService::kFullVolume));
}

QString MediaPlayerBus::titleFor(int tempo)
{
    return u"♩ = "_s + QString::number(tempo);
}

QString MediaPlayerBus::playbackStatus() const
{
    return m_controls.isPlaying() ? u"Playing"_s : u"Stopped"_s;
}

QVariantMap MediaPlayerBus::metadata() const
{
    // One track that is always there: the beat.
    QVariantMap track{{u"mpris:trackid"_s,
                       QVariant::fromValue(QDBusObjectPath(u"/example/pendorak/Metronome/Beat"_s))},
                      {u"xesam:title"_s, titleFor(m_controls.tempo())},
                      {u"xesam:artist"_s, QStringList{m_identity}}};
    // Some panels (GNOME's) show no program icon beside a player, only this picture.
    if (m_artUrl.isValid())
        track.insert(u"mpris:artUrl"_s, m_artUrl.toString());
    return track;
}

void MediaPlayerBus::join()
{
    if (m_joined || m_lookForBus.isActive())
        return;
    const auto noBus = [](const QString &why) {
        std::fprintf(stderr, "metronome: no session bus, so no media keys or media controls (%s)\n",
                     qPrintable(why));
    };
    if (const QString why = whyNoSessionBus(); !why.isEmpty())
        return noBus(why);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return noBus(bus.lastError().message());
    new MediaPlayerRoot(*this);
    new MediaPlayerPlayer(*this);
    m_object = new AdaptorObject(*this);
    if (!registerOn(bus)) {
        std::fprintf(stderr, "metronome: the media controls could not reach it: %s\n",
                     qPrintable(bus.lastError().message()));
    }
}

bool MediaPlayerBus::registerOn(const QDBusConnection &bus)
{
    QDBusConnection connection = bus;
    if (!connection.registerVirtualObject(kObjectPath, m_object))
        return false;
    m_connection = connection.name();
    m_joined = true;
    // libdbus's own word that the bus is gone.
    connection.connect(QString(), u"/org/freedesktop/DBus/Local"_s, u"org.freedesktop.DBus.Local"_s,
                       u"Disconnected"_s, this, SLOT(busLost()));
    auto *watcher = new QDBusPendingCallWatcher(requestName(busName()), this);
    const auto answered = [this, asked = m_connection](QDBusPendingCallWatcher *answer) {
        answer->deleteLater();
        const QDBusPendingReply<uint> reply = *answer;
        // An answer from a bus since gone is no answer.
        if (asked == m_connection && (reply.isError() || reply.value() != kPrimaryOwner))
            nameRefused();
    };
    connect(watcher, &QDBusPendingCallWatcher::finished, this, answered);
    return true;
}

QDBusPendingCall MediaPlayerBus::requestName(const QString &name) const
{
    // Asked for without waiting: the window never waits on the bus.
    QDBusMessage request =
        QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                       u"org.freedesktop.DBus"_s, u"RequestName"_s);
    request << name << kDoNotQueue;
    return QDBusConnection(m_connection).asyncCall(request);
}

void MediaPlayerBus::nameRefused()
{
    // Another program holds the name (this copy holds the lock that keeps a second copy out):
    // the player is named as a further instance, as MPRIS has it.
    requestName(busName() + u".instance"_s + QString::number(QCoreApplication::applicationPid()));
}

void MediaPlayerBus::busLost()
{
    if (!m_joined)
        return;
    std::fprintf(stderr, "metronome: the session bus went away; the media keys and media "
                         "controls come back with it\n");
    m_joined = false;
    m_changed.clear();
    m_announce.stop();
    QDBusConnection(m_connection).unregisterObject(kObjectPath);
    // Connections of our own are let go; Qt keeps its default one, useless from now on.
    if (m_connection != QDBusConnection::sessionBus().name())
        QDBusConnection::disconnectFromBus(m_connection);
    m_connection.clear();
    m_lookForBus.start();
}

void MediaPlayerBus::lookForBus()
{
    if (!whyNoSessionBus().isEmpty() || busSocketMissing())
        return;
    const QString name = u"metronome-session-%1"_s.arg(++m_reconnections);
    const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    if (!bus.isConnected() || !registerOn(bus)) {
        QDBusConnection::disconnectFromBus(name);
        return;
    }
    m_lookForBus.stop();
}

void MediaPlayerBus::changed(const QString &property)
{
    if (!m_joined)
        return;
    if (!m_changed.contains(property))
        m_changed.append(property);
    m_announce.start();
}

void MediaPlayerBus::announce()
{
    QVariantMap values;
    for (const QString &property : std::as_const(m_changed)) {
        if (property == u"PlaybackStatus"_s)
            values.insert(property, playbackStatus());
        else if (property == u"Metadata"_s)
            values.insert(property, metadata());
        else if (property == u"Volume"_s)
            values.insert(property, volumeFor(m_controls.volume()));
    }
    m_changed.clear();
    QDBusMessage signal = QDBusMessage::createSignal(
        kObjectPath, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
    signal << kPlayerInterface << values << QStringList();
    QDBusConnection(m_connection).send(signal);
}

#include "mediaplayerbus.moc"
