/*
 * Sets a window title and, on the xcb platform, keeps an empty one empty by overwriting the X11
 * title properties. setExactWindowTitle() clears a native window that already exists and installs
 * one event filter per window, which clears again whenever Qt may have rewritten the title.
 */
#include "windowtitle.h"

#include "plaintext.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

// Asks the X server for the atom and waits for the reply. The 0 argument has the server create a
// missing name, so XCB_ATOM_NONE comes back only when the request fails.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<quint16>(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply); // NOLINT: xcb replies are malloc'ed
    return result;
}

// Empties the title properties of the window's X11 window, which Qt filled with the
// application's name.
void clearX11Title(QWidget *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();

    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    for (const char *name : {"_NET_WM_NAME", "_NET_WM_VISIBLE_NAME"}) {
        if (const xcb_atom_t property = atom(connection, name); property != XCB_ATOM_NONE)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property, utf8, 8, 0, "");
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, "");
    // xcb buffers requests; without the flush the old title could stay visible until something
    // else is sent.
    xcb_flush(connection);
}

// Qt writes the title again when it creates and when it shows the native window: clear it after
// each of those.
class BlankTitleKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = static_cast<QWidget *>(watched);
        const QEvent::Type type = event->type();
        if ((type == QEvent::WinIdChange || type == QEvent::Show) &&
            window->windowTitle().isEmpty()) {
            clearX11Title(window);
            // The filter runs before the window handles the event, so a second clear is queued for
            // the next event loop pass. With the window as context the call is dropped if the
            // window is destroyed, and the title is tested again because it may have been set
            // meanwhile.
            QTimer::singleShot(0, window, [window] {
                if (window->windowTitle().isEmpty())
                    clearX11Title(window);
            });
        }
        return false;
    }
};

} // namespace

void setExactWindowTitle(QWidget *window, const QString &title)
{
    window->setWindowTitle(PlainText::asWindowTitle(title));
    if (!title.isEmpty() || QGuiApplication::platformName() != u"xcb"_s)
        return;
    const char *const keeperName = "blankTitleKeeper";
    // Looking the keeper up by name stops repeated blank titles from stacking filters. It belongs
    // to the window and stays after a real title is set, when its title check makes it idle.
    if (!window->findChild<QObject *>(QLatin1StringView(keeperName), Qt::FindDirectChildrenOnly)) {
        auto *keeper = new BlankTitleKeeper(window);
        keeper->setObjectName(QLatin1StringView(keeperName));
        window->installEventFilter(keeper);
    }
    // winId() would force a native window into being, so one not yet created is left to the
    // filter.
    if (window->testAttribute(Qt::WA_WState_Created))
        clearX11Title(window);
}
