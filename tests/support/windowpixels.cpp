/*
 * Fetches a rectangle of a window from the X server and returns the raw image bytes. The
 * constructor opens one connection, `read` checks it before each request, and the destructor
 * closes it. Every failure in `read` goes through `failed`, which marks the running Qt test as
 * failed and supplies the empty array to return.
 */
#include "windowpixels.h"

#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

QByteArray failed(const QString &why)
{
    QTest::qFail(qPrintable(u"reading the window's pixels: "_s + why), __FILE__, __LINE__);
    return {};
}
} // namespace

WindowPixels::WindowPixels()
    : m_connection(xcb_connect(nullptr, nullptr))
{}

WindowPixels::~WindowPixels()
{
    // xcb_connect returns an object even when connecting fails, so it is released here in either
    // case.
    xcb_disconnect(m_connection);
}

QByteArray WindowPixels::read(const QString &window, QRect region) const
{
    if (xcb_connection_has_error(m_connection) != 0)
        return failed(
            u"no connection to the X server at DISPLAY=%1"_s.arg(qEnvironmentVariable("DISPLAY")));
    bool ok = false;
    // Base 0 takes decimal and 0x-prefixed hexadecimal ids alike.
    const auto id = static_cast<xcb_window_t>(window.toULong(&ok, 0));
    if (!ok)
        return failed(u"\"%1\" is no window id"_s.arg(window));
    const auto cookie =
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, static_cast<int16_t>(region.x()),
                      static_cast<int16_t>(region.y()), static_cast<uint16_t>(region.width()),
                      static_cast<uint16_t>(region.height()), ~0U);
    xcb_generic_error_t *error = nullptr;
    const std::unique_ptr<xcb_get_image_reply_t, FreeReply> image(
        xcb_get_image_reply(m_connection, cookie, &error));
    if (!image) {
        const int code = error != nullptr ? error->error_code : 0;
        std::free(error);
        return failed(u"X error %1 from GetImage on window %2"_s.arg(code).arg(window));
    }
    // The byte array copies the data, which belongs to the reply and goes away with `image`.
    return {reinterpret_cast<const char *>(xcb_get_image_data(image.get())),
            xcb_get_image_data_length(image.get())};
}
