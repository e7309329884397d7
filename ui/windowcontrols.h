#pragma once

#include "metronome/playercontrols.h"

class TForm1;

// The window as the desktop's media controls drive it: each request is what a user's hand on the
// window would do (a click on Start/Stop, the slider moved), so the window shows it as it shows
// the user's own, and every change the window makes, whoever asked for it, is told.
class WindowControls final : public PlayerControls
{
    Q_OBJECT

public:
    explicit WindowControls(TForm1 &window);

    bool isPlaying() const override;
    void setPlaying(bool playing) override;
    int tempo() const override;
    quint16 volume() const override;
    void setVolume(quint16 level) override;
    bool canRaise() const override;
    void raise() override;
    void quit() override;

private:
    TForm1 &m_window;
};
