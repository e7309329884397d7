#pragma once

#include <QMargins>
#include <QWidget>

// The title bar a window draws itself on Wayland desktops where Qt would draw it: Qt's own bar
// keeps room for minimise and maximise buttons whatever the window allows, and cuts a title of
// this window's width short. Ours holds the window's icon, its whole title and a close button:
// the window can be neither resized, nor minimised or maximised from its title bar.
class DrawnTitleBar : public QWidget
{
    Q_OBJECT

public:
    // The frame around the window's client area: as wide as Qt's own, so that the window keeps
    // its size and look.
    static constexpr QMargins kFrame{3, 30, 3, 3};

    // Whether the window needs ours: on Wayland, where the compositor draws no title bars and
    // the user has chosen none of Qt's, and where Qt's is not the desktop's own (GNOME's, from
    // Qt 6.8).
    static bool needed();
    // Makes `window`, whose child widgets are in place, a frameless window of its size plus the
    // frame, its children moved into the frame, and gives it our bar.
    static void frame(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    explicit DrawnTitleBar(QWidget *window);
    QRect closeButton() const;

    bool m_closePressed = false;
};
