/*
 * The first paint and a single-shot timer both lead to run(), which stops the timer and removes
 * the filter, so the task runs once whichever comes first.
 */
#include "app/afterfirstpaint.h"

#include <QEvent>

#include <utility>

AfterFirstPaint::AfterFirstPaint(QObject &window, std::function<void()> task, int fallbackMs)
    : m_window(window)
    , m_task(std::move(task))
{
    m_window.installEventFilter(this);
    m_fallback.setSingleShot(true);
    connect(&m_fallback, &QTimer::timeout, this, &AfterFirstPaint::run);
    m_fallback.start(fallbackMs);
}

bool AfterFirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window && event->type() == QEvent::Paint) {
        m_window.removeEventFilter(this);
        // After this paint has been drawn and sent, not before it.
        QTimer::singleShot(0, this, &AfterFirstPaint::run);
    }
    return false;
}

void AfterFirstPaint::run()
{
    m_fallback.stop();
    m_window.removeEventFilter(this);
    // Emptying m_task before the call makes a second run(), such as one queued by a paint just
    // before the fallback fired, do nothing.
    if (std::function<void()> task = std::exchange(m_task, {}))
        task();
}
