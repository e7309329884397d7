#pragma once

#include "metronome/playercontrols.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class AdaptorObject;
class QDBusConnection;
class QDBusPendingCall;

// The metronome as a media player on the session bus (MPRIS 2: org.mpris.MediaPlayer2 and its
// Player), so that the media keys, a headset's or a foot pedal's play button and the media
// controls of the desktop's panels start and stop the beat, and show its tempo and volume. Play,
// Pause, PlayPause and Stop are the Start/Stop button (a metronome has no pause: Pause stops);
// Volume is the slider. Every change is announced (PropertiesChanged), whoever made it.
//
// Nothing happens until join(), which the program calls once its window is on the screen; from
// then on the connection sleeps until a call or a change comes. When the session bus goes away
// (its daemon restarted), one line on standard error says so, and once a bus answers at the
// session's address again the player is there again.
class MediaPlayerBus : public QObject
{
    Q_OBJECT

public:
    // `identity` is the name players are listed under (the menu entry's), `desktopId` the menu
    // entry's id.
    MediaPlayerBus(PlayerControls &controls, QString identity, QString desktopId);
    ~MediaPlayerBus() override;
    Q_DISABLE_COPY(MediaPlayerBus)

    // Joins the session bus and takes the player's name. Without a bus the program runs as
    // before, and one line on standard error says so.
    void join();

    // The name a desktop's media controls find the player by: the command's, as in
    // `playerctl -p metronome`.
    static QString busName();
    // The picture the media controls show for the player (a PNG file).
    void setArtUrl(const QUrl &art) { m_artUrl = art; }
    // MPRIS's volume (0.0 … 1.0) for a level of the slider, and the level for one asked for:
    // nothing for a number that is none (NaN), the nearest end for one beyond them.
    static double volumeFor(quint16 level);
    static std::optional<quint16> levelFor(double volume);
    // The tempo as the player's title: it reads the same in every language.
    static QString titleFor(int tempo);

    // For the adaptors: what the player shows.
    PlayerControls &controls() const { return m_controls; }
    const QString &identity() const { return m_identity; }
    const QString &desktopId() const { return m_desktopId; }
    QString playbackStatus() const;
    QVariantMap metadata() const;

private:
    // A property of the player changed: announced with the others changed meanwhile, once the
    // event loop is back.
    void changed(const QString &property);
    void announce();
    // The player on `bus`: its object and its name; false when the object cannot be registered.
    bool registerOn(const QDBusConnection &bus);
    QDBusPendingCall requestName(const QString &name) const;
    void nameRefused();
    Q_SLOT void busLost();
    void lookForBus();

    PlayerControls &m_controls;
    const QString m_identity;
    const QString m_desktopId;
    QUrl m_artUrl;
    QStringList m_changed;
    QTimer m_announce;
    AdaptorObject *m_object = nullptr; // the player on the bus: its adaptors, the types checked
    QString m_connection;              // the name of the connection the player is on, while it is
    QTimer m_lookForBus;
    int m_reconnections = 0; // names each connection of our own
    bool m_joined = false;
};
