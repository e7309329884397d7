#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

struct xcb_connection_t;

// Reads what the screen shows of a window straight from the X server (GetImage), as a
// screenshot would: no helper program to start.
class WindowPixels
{
public:
    WindowPixels();
    ~WindowPixels();
    Q_DISABLE_COPY(WindowPixels)

    // The pixels of `region` of the client area of `window` (an X window id, as xdotool prints),
    // in the server's own format: two readings are equal when the screen showed the same. A
    // failed reading fails the running test with the reason and returns nothing.
    QByteArray read(const QString &window, QRect region) const;

private:
    xcb_connection_t *m_connection = nullptr;
};
