#pragma once

#include <QObject>

class QSessionManager;
class TerminationSignals;

// What ends or saves the program from outside its window, where nobody may be left to answer a
// message box:
// - the termination signals (a session or the system stopping, the terminal gone, Ctrl+C);
// - the X session manager: its request to save (a commit-data request), and at a logout its
//   request to quit, which Qt delivers as a Quit event to the application.
class SessionWatch : public QObject
{
    Q_OBJECT

public:
    // From now on the first termination signal is a request to end.
    explicit SessionWatch(TerminationSignals &termination, QObject *parent = nullptr);

Q_SIGNALS:
    // The program is to end now, as its window's close button would end it.
    void endRequested();
    // The settings are to be kept now; the program may go on.
    void saveRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commitData(QSessionManager &manager);
};
