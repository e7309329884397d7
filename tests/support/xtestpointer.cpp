/*
 * Sends a made-up pointer move, press and release to the X server. The constructor connects and
 * finds the root window of the display's default screen; if connecting fails, the pointer stays
 * null and `click` returns false. `click` first translates the point into root coordinates,
 * because the motion it sends is given relative to the root.
 */
#include "xtestpointer.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

XTestPointer::XTestPointer()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection) != 0) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Screens come as a list that can only be walked, so this steps on to the one xcb_connect
    // chose.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
}

XTestPointer::~XTestPointer()
{
    if (m_connection != nullptr)
        xcb_disconnect(m_connection);
}

bool XTestPointer::click(const QString &window, QPoint point)
{
    if (m_connection == nullptr)
        return false;
    bool ok = false;
    const auto id = static_cast<xcb_window_t>(window.toULong(&ok, 0));
    if (!ok)
        return false;
    const auto cookie = xcb_translate_coordinates(
        m_connection, id, m_root, static_cast<int16_t>(point.x()), static_cast<int16_t>(point.y()));
    xcb_translate_coordinates_reply_t *reply =
        xcb_translate_coordinates_reply(m_connection, cookie, nullptr);
    if (reply == nullptr)
        return false;
    const int16_t x = reply->dst_x;
    const int16_t y = reply->dst_y;
    std::free(reply);
    // Detail 0 makes the motion absolute. The button events carry no position and land where the
    // pointer is, so the motion must go first.
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, x, y, 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    // Requests wait in a buffer until flushed; true means they were sent, not that the window has
    // handled them.
    return xcb_flush(m_connection) > 0;
}
