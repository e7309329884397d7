#include "terminationsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What the handler writes to and the event loop reads from. A signal handler can reach nothing
// else; one watcher at a time owns it.
std::array<int, 2> g_pipe{-1, -1};

// The signals caught since the watch began, and when the first came.
std::atomic<int> g_caught{0};
timespec g_first{};

// A signal that ends the program at once, however its close is going: the third, or any that
// comes this long after the first (the close saves within a few tens of milliseconds).
constexpr int kSignalsToEndAtOnce = 3;
constexpr long kCloseGraceNs = 1'000'000'000;

void setAction(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int number : TerminationSignals::kSignals)
        sigaddset(&action.sa_mask, number); // one handler at a time
    action.sa_flags = SA_RESTART;
    for (const int number : TerminationSignals::kSignals)
        sigaction(number, &action, nullptr);
}

long nanosecondsSince(const timespec &since)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1'000'000'000L + (now.tv_nsec - since.tv_nsec);
}

// Only async-signal-safe calls here: sigaction, clock_gettime, write, raise, errno. Two signals at
// once (systemd ends a session's programs with SIGTERM and then SIGHUP) are one request to close.
void onSignal(int number)
{
    const int savedErrno = errno;
    const int caught = g_caught.fetch_add(1) + 1;
    if (caught == 1) {
        clock_gettime(CLOCK_MONOTONIC, &g_first);
        const auto byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    } else if (caught >= kSignalsToEndAtOnce || nanosecondsSince(g_first) >= kCloseGraceNs) {
        // Delivered again once this handler returns, by its default action.
        setAction(SIG_DFL);
        raise(number);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0 || pipe2(g_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_caught = 0;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    setAction(onSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (m_notifier == nullptr)
        return;
    setAction(SIG_DFL);
    delete m_notifier;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe = {-1, -1};
}

void TerminationSignals::readPipe()
{
    unsigned char byte = 0;
    while (read(g_pipe[0], &byte, 1) == 1)
        Q_EMIT received(byte);
}
