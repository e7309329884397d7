#pragma once

#include <QObject>

#include <array>
#include <csignal>
#include <memory>

class QSocketNotifier;

// The signals that end a program from outside: SIGTERM when the desktop or the user's session
// stops (or from kill), SIGHUP when the terminal it was started from goes, SIGINT on Ctrl+C.
// The first is turned into received() on the event loop, so that the window can close as its
// close button does and keep the user's settings. A second signal within a second of the first is
// part of the same request (a session's end sends SIGTERM and SIGHUP back to back) and is let go.
// A third, or any signal a second or more after the first, ends the program at once by its
// default action, however its close is going: the way to end a program that hangs.
//
// The kernel gives a signal sent to the process to any of its threads that does not block it, so
// two signals at once can reach two threads at once. The watch blocks them in the thread that
// makes it, and so in every thread made after it, and reads them on a thread of its own: the only
// place that counts them. Made first thing in main, before any library starts a thread.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    static constexpr std::array kSignals{SIGTERM, SIGHUP, SIGINT};
    static sigset_t signalSet();

    explicit TerminationSignals(QObject *parent = nullptr);
    // Once a request to close came, the signals stay blocked: what is left of the program's end
    // is short, and a second signal of the same request must not end it by its default action
    // after all. Otherwise they are as they were before the watch.
    ~TerminationSignals() override;
    Q_DISABLE_COPY(TerminationSignals)

    // Whether the signals are watched: one watch at a time, and its thread could be made.
    bool isWatching() const { return m_reader != nullptr; }

    // From now on the first signal reaches received() on the event loop of this object's thread,
    // which must have one. Until then every signal ends the program at once, as without the watch:
    // there is nothing to keep yet.
    void forwardToEventLoop();

Q_SIGNALS:
    void received(int signalNumber);

private:
    class Reader;

    void readRequests();

    std::unique_ptr<Reader> m_reader;
    QSocketNotifier *m_notifier = nullptr;
};
