#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Runs a task once, after a window has been painted for the first time: work the window does not
// need in order to show itself then waits until it is on the screen. A window never painted
// (never shown, or shown where nothing draws it) runs the task after `fallbackMs` all the same.
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QObject &window, std::function<void()> task, int fallbackMs = 1000);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void run();

    QObject &m_window;
    std::function<void()> m_task;
    QTimer m_fallback;
};
