/*
 * Relays a termination signal or the application's Quit event as endRequested(), and a commit-data
 * request as saveRequested(); whoever connects to these does the closing and saving.
 */
#include "sessionwatch.h"

#include "terminationsignals.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>

SessionWatch::SessionWatch(TerminationSignals &termination, QObject *parent)
    : QObject(parent)
{
    connect(&termination, &TerminationSignals::received, this, &SessionWatch::endRequested);
    termination.forwardToEventLoop();
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &SessionWatch::commitData);
    // A filter on the application object sees other objects' events too, so eventFilter() must
    // compare `watched`.
    qGuiApp->installEventFilter(this);
}

bool SessionWatch::eventFilter(QObject *watched, QEvent *event)
{
    // Qt closes every window right after this; the close must then not wait for anyone.
    if (watched == qGuiApp && event->type() == QEvent::Quit)
        Q_EMIT endRequested();
    // Only observed: returning true would swallow the Quit event, and Qt would not go on to quit.
    return false;
}

void SessionWatch::commitData(QSessionManager &manager)
{
    Q_UNUSED(manager)
    Q_EMIT saveRequested();
}
