#pragma once

#include <QObject>

#include <array>
#include <csignal>

class QSocketNotifier;

// The signals that end a program from outside: SIGTERM when the desktop or the user's session
// stops (or from kill), SIGHUP when the terminal it was started from goes, SIGINT on Ctrl+C.
// The first is turned into received() on the event loop, so that the window can close as its
// close button does and keep the user's settings; the handler only writes the signal's number to
// a pipe. A second signal within a second of the first is part of the same request (a session's
// end sends SIGTERM and SIGHUP back to back) and is let go. A third, or any signal a second or
// more after the first, ends the program at once by its default action, however its close is
// going: the way to end a program that hangs.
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
