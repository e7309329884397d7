/*
 * Decides whether a Wayland window needs a title bar of its own, and fits one as a child widget.
 * needed() only asks; frame() enlarges the window, shifts its children and creates the bar, which
 * the window then owns. After that events drive the bar: it filters the window's events to know
 * when to repaint, reads title, icon and active state afresh at each paint, and turns mouse
 * presses into a move or a close. Painting and hit testing share closeButton(), so the cross and
 * its clickable area stay together.
 */
#include "drawntitlebar.h"

#include "readablecolour.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The measures of Qt's own bar, so that ours looks alike.
constexpr int kButtonSize = 18;
constexpr int kButtonSpacing = 5;
constexpr int kButtonsRightMargin = 8;
constexpr int kIconSize = 22;
constexpr int kTitlePixelSize = 14;

// Whether the compositor offers to draw window frames itself (xdg-decoration), as KDE's does:
// Qt then asks it to, and draws none.
bool compositorDrawsFrames()
{
    // A connection separate from Qt's, opened for this one question; without one the answer is
    // false.
    wl_display *display = wl_display_connect(nullptr);
    if (display == nullptr)
        return false;
    bool offered = false;
    static const wl_registry_listener listener{
        [](void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
            if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, uint32_t) {}};
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offered);
    // Blocks until the compositor has answered the registry request, so every global has passed
    // through the listener and `offered` is final. The listener must be attached before this.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
}

bool onGnome()
{
    // The variable is a colon-separated list: "ubuntu:GNOME" matches through its second entry.
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':').contains(u"GNOME"_s);
}

} // namespace

bool DrawnTitleBar::needed()
{
    if (!QGuiApplication::platformName().startsWith(u"wayland"_s) ||
        qEnvironmentVariableIsSet("QT_WAYLAND_DECORATION") ||
        qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
        return false;
    if (QT_VERSION >= QT_VERSION_CHECK(6, 8, 0) && onGnome())
        return false;
    // Asked last, as it costs a round trip to the compositor.
    return !compositorDrawsFrames();
}

void DrawnTitleBar::frame(QWidget *window)
{
    const QSize client = window->size();
    // Alone: with any of the title bar's hints, Qt would drop it.
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Runs before the bar is created, or the bar would be shifted too. With kFrame, a 400x300
    // window becomes 406x333 and a child at (0, 0) moves to (3, 30).
    for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->move(child->pos() + QPoint(kFrame.left(), kFrame.top()));
    window->setFixedSize(client.grownBy(kFrame));
    new DrawnTitleBar(window);
}

DrawnTitleBar::DrawnTitleBar(QWidget *window)
    : QWidget(window)
{
    setObjectName(u"titleBar"_s);
    setGeometry(0, 0, window->width(), kFrame.top());
    setFocusPolicy(Qt::NoFocus);
    QFont font = QApplication::font();
    font.setPixelSize(kTitlePixelSize);
    setFont(font);
    window->installEventFilter(this);
}

bool DrawnTitleBar::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
    case QEvent::ActivationChange:
        update();
        break;
    default:
        break;
    }
    // The base class returns false, so the window still handles the events seen here.
    return QWidget::eventFilter(watched, event);
}

QRect DrawnTitleBar::closeButton() const
{
    // In a bar 406 wide and 30 high the button's corner is at (380, 6).
    return {width() - kButtonsRightMargin - kButtonSize, (height() - kButtonSize) / 2, kButtonSize,
            kButtonSize};
}

void DrawnTitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QWidget *owner = window();
    // An inactive window's title dimmer than an active one's, but still read.
    const QColor ink = ReadableColour::against(
        palette().color(owner->isActiveWindow() ? QPalette::Active : QPalette::Disabled,
                        QPalette::WindowText),
        palette().color(QPalette::Active, QPalette::Window), ReadableColour::kTextContrast);

    int left = kFrame.left() + kButtonSpacing;
    if (const QIcon icon = owner->windowIcon(); !icon.isNull()) {
        icon.paint(&painter, QRect(left, (height() - kIconSize) / 2, kIconSize, kIconSize));
        left += kIconSize + kButtonSpacing;
    }
    const int right = closeButton().left() - kButtonSpacing;

    // Centred on the bar where it fits, else as far right as it fits; cut short only where even
    // the whole room between the icon and the buttons cannot hold it.
    const QFontMetrics metrics = fontMetrics();
    const QString title = metrics.elidedText(owner->windowTitle(), Qt::ElideRight, right - left);
    const int titleWidth = metrics.horizontalAdvance(title);
    // In a bar 406 wide with an icon, left is 35 and right 375: a title of 200 starts at 103, one
    // of 338 at 35 instead of 34. Eliding to right - left beforehand keeps the lower bound from
    // passing the upper one, which std::clamp requires.
    const int titleLeft = std::clamp((width() - titleWidth) / 2, left, right - titleWidth);
    painter.setPen(ink);
    painter.drawText(QRect(titleLeft, 0, titleWidth, height()),
                     Qt::AlignVCenter | Qt::TextSingleLine, title);

    QPen pen(ink, 2);
    painter.setPen(pen);
    const QRectF close = QRectF(closeButton()).adjusted(5, 5, -5, -5);
    painter.drawLine(close.topLeft(), close.bottomRight());
    painter.drawLine(close.bottomLeft(), close.topRight());
}

void DrawnTitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_closePressed = closeButton().contains(event->position().toPoint());
    if (!m_closePressed && window()->windowHandle() != nullptr)
        window()->windowHandle()->startSystemMove();
}

void DrawnTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Closes only when press and release both fall on the button. The exchange clears the flag
    // even if the pointer has left it, while releasing another button leaves the flag alone.
    if (event->button() == Qt::LeftButton && std::exchange(m_closePressed, false) &&
        closeButton().contains(event->position().toPoint()))
        window()->close();
}
