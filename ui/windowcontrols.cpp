#include "windowcontrols.h"

#include "unit1.h"
#include "updown.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QSlider>

using namespace Qt::StringLiterals;

WindowControls::WindowControls(TForm1 &window)
    : m_window(window)
{
    // Connected after the window's own handlers, so that each is told once the window has
    // made the change.
    connect(m_window.Button1, &QPushButton::clicked, this, &PlayerControls::playingChanged);
    connect(m_window.UpDown1, &UpDown::stepped, this, &PlayerControls::tempoChanged);
    connect(m_window.TrackBar1, &QSlider::valueChanged, this, &PlayerControls::volumeChanged);
}

bool WindowControls::isPlaying() const
{
    return m_window.Timer1->isEnabled();
}

void WindowControls::setPlaying(bool playing)
{
    if (playing != isPlaying())
        m_window.Button1->click();
}

int WindowControls::tempo() const
{
    return m_window.UpDown1->position();
}

quint16 WindowControls::volume() const
{
    return static_cast<quint16>(m_window.TrackBar1->value());
}

void WindowControls::setVolume(quint16 level)
{
    m_window.TrackBar1->setValue(level);
}

bool WindowControls::canRaise() const
{
    // An X11 window manager brings a window forward when its program asks; a Wayland compositor
    // activates a window only with a token from the user's own action, which a call from the
    // bus does not carry.
    return QGuiApplication::platformName() == u"xcb"_s;
}

void WindowControls::raise()
{
    if (m_window.isMinimized())
        m_window.showNormal();
    m_window.raise();
    m_window.activateWindow();
}

void WindowControls::quit()
{
    m_window.closeAsAsked();
}
