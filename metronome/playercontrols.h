#pragma once

#include <QObject>

// What the desktop's media controls (the media keys, a headset's or a foot pedal's play button,
// the players in GNOME's and KDE's panels) may do with the metronome, and what they are told of
// it. The window's thread.
class PlayerControls : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isPlaying() const = 0;
    // Starts or stops the beat as the Start/Stop button does; asking for the state already there
    // changes nothing.
    virtual void setPlaying(bool playing) = 0;
    // Beats a minute.
    virtual int tempo() const = 0;
    // 0 silent … SoundService::kFullVolume: the slider's.
    virtual quint16 volume() const = 0;
    virtual void setVolume(quint16 level) = 0;
    // Whether raise() can bring the window forward where the program runs.
    virtual bool canRaise() const = 0;
    virtual void raise() = 0;
    // Closes the window as its close button does: the settings are saved.
    virtual void quit() = 0;

Q_SIGNALS:
    void playingChanged();
    void tempoChanged();
    void volumeChanged();
};
