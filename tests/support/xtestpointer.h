#pragma once

#include <QPoint>
#include <QString>

struct xcb_connection_t;

// Clicks on the test desktop through the X server's XTest extension, as a mouse would: no helper
// program to start, so a click reaches the program within a millisecond of being sent and two
// clicks keep the gap the test leaves between them.
class XTestPointer
{
public:
    XTestPointer();
    ~XTestPointer();
    Q_DISABLE_COPY(XTestPointer)

    bool isConnected() const { return m_connection != nullptr; }
    // A left click at `point` of the client area of `window` (an X window id, as xdotool prints).
    bool click(const QString &window, QPoint point);

private:
    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
};
