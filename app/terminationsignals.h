#pragma once

#include <QObject>

#include <array>
#include <csignal>

class QSocketNotifier;

// The signals that end a program from outside: SIGTERM when the desktop or the user's session
// stops (or from kill), SIGHUP when the terminal it was started from goes, SIGINT on Ctrl+C.
// Each is turned into received() on the event loop, so that the window can close as its close
// button does and keep the user's settings. The handler only writes the signal's number to a
// pipe; from the first signal on, all three take their default action again, so that a second
// one ends the program at once however its close is going.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    static constexpr std::array kSignals{SIGTERM, SIGHUP, SIGINT};

    explicit TerminationSignals(QObject *parent = nullptr);
    // The signals take their default action again.
    ~TerminationSignals() override;
    Q_DISABLE_COPY(TerminationSignals)

    // Whether the handlers are in place (a pipe could be made).
    bool isWatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
