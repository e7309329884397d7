#include "sessionwatch.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>

SessionWatch::SessionWatch(QObject *parent)
    : QObject(parent)
{
    connect(&m_signals, &TerminationSignals::received, this, &SessionWatch::endRequested);
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &SessionWatch::commitData);
    qGuiApp->installEventFilter(this);
}

bool SessionWatch::eventFilter(QObject *watched, QEvent *event)
{
    // Qt closes every window right after this; the close must then not wait for anyone.
    if (watched == qGuiApp && event->type() == QEvent::Quit)
        Q_EMIT endRequested();
    return false;
}

void SessionWatch::commitData(QSessionManager &manager)
{
    Q_UNUSED(manager)
    Q_EMIT saveRequested();
}
