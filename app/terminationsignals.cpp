#include "terminationsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// A signal that ends the program at once, however its close is going: the third, or any that
// comes this long after the first (the close saves within a few tens of milliseconds).
constexpr int kSignalsToEndAtOnce = 3;
constexpr long kCloseGraceNs = 1'000'000'000;

// One watch at a time, and the thread that reads its signals. A signal handler can reach nothing
// else.
std::atomic<bool> g_watched{false};
std::atomic<pthread_t> g_readerThread{};

void setAction(int number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_mask = TerminationSignals::signalSet();
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

// Runs only where a thread unblocked the signals after the watch began (a library may set its
// threads' masks as it likes): hands the signal on to the reader, which blocks it, to be counted
// there. pthread_kill is async-signal-safe.
void handOnToReader(int number)
{
    const int savedErrno = errno;
    pthread_kill(g_readerThread.load(), number);
    errno = savedErrno;
}

long nanosecondsSince(const timespec &since)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1'000'000'000L + (now.tv_nsec - since.tv_nsec);
}

// The signal's default action, from the reader: queued on this thread, which blocks it, then let
// through. The program ends here.
void endAtOnce(int number)
{
    setAction(number, SIG_DFL);
    pthread_kill(pthread_self(), number);
    sigset_t signal;
    sigemptyset(&signal);
    sigaddset(&signal, number);
    pthread_sigmask(SIG_UNBLOCK, &signal, nullptr);
}

void closeAll(std::initializer_list<int> fds)
{
    for (const int fd : fds) {
        if (fd >= 0)
            close(fd);
    }
}

} // namespace

// The thread that reads the signals, counts them and passes the first on to the event loop
// through a pipe.
class TerminationSignals::Reader
{
public:
    // Nothing when another watch is under way or the thread could not be made.
    static std::unique_ptr<Reader> start()
    {
        if (g_watched.exchange(true))
            return nullptr;
        std::unique_ptr<Reader> reader(new Reader);
        if (!reader->begin())
            return nullptr;
        return reader;
    }

    ~Reader()
    {
        if (m_running) {
            const eventfd_t stop = 1;
            [[maybe_unused]] const ssize_t written = write(m_stop, &stop, sizeof stop);
            pthread_join(m_thread, nullptr);
            for (const int number : kSignals)
                setAction(number, SIG_DFL);
            if (m_caught == 0)
                pthread_sigmask(SIG_SETMASK, &m_maskBefore, nullptr);
        }
        closeAll({m_signals, m_stop, m_requests[0], m_requests[1]});
        g_watched = false;
    }
    Q_DISABLE_COPY(Reader)

    int requests() const { return m_requests[0]; }
    void forward() { m_forwarding = true; }

private:
    Reader() = default;

    bool begin()
    {
        const sigset_t watched = signalSet();
        if (pthread_sigmask(SIG_BLOCK, &watched, &m_maskBefore) != 0)
            return false;
        m_signals = signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
        m_stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_signals < 0 || m_stop < 0 || pipe2(m_requests.data(), O_CLOEXEC | O_NONBLOCK) != 0 ||
            pthread_create(&m_thread, nullptr, &Reader::run, this) != 0) {
            pthread_sigmask(SIG_SETMASK, &m_maskBefore, nullptr);
            return false;
        }
        m_running = true;
        g_readerThread = m_thread;
        for (const int number : kSignals)
            setAction(number, handOnToReader);
        return true;
    }

    static void *run(void *self)
    {
        static_cast<Reader *>(self)->readSignals();
        return nullptr;
    }

    void readSignals()
    {
        std::array<pollfd, 2> watched{pollfd{m_signals, POLLIN, 0}, pollfd{m_stop, POLLIN, 0}};
        for (;;) {
            if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
                return;
            if (watched[1].revents != 0)
                return;
            signalfd_siginfo signal{};
            while (read(m_signals, &signal, sizeof signal) == sizeof signal)
                take(static_cast<int>(signal.ssi_signo));
        }
    }

    void take(int number)
    {
        const bool first = ++m_caught == 1;
        if (first)
            clock_gettime(CLOCK_MONOTONIC, &m_first);
        if (first && m_forwarding) {
            const auto byte = static_cast<unsigned char>(number);
            [[maybe_unused]] const ssize_t written = write(m_requests[1], &byte, 1);
            return;
        }
        if (!first && m_caught < kSignalsToEndAtOnce && nanosecondsSince(m_first) < kCloseGraceNs)
            return;
        endAtOnce(number);
    }

    int m_signals = -1;
    int m_stop = -1;
    std::array<int, 2> m_requests{-1, -1};
    pthread_t m_thread{};
    bool m_running = false;
    sigset_t m_maskBefore{};
    std::atomic<bool> m_forwarding{false};
    // The reader's own, and read by the destructor once it has stopped.
    int m_caught = 0;
    timespec m_first{};
};

sigset_t TerminationSignals::signalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kSignals)
        sigaddset(&set, number);
    return set;
}

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
    , m_reader(Reader::start())
{}

TerminationSignals::~TerminationSignals()
{
    delete m_notifier; // before the pipe it watches is closed
}

void TerminationSignals::forwardToEventLoop()
{
    if (m_reader == nullptr || m_notifier != nullptr)
        return;
    m_notifier = new QSocketNotifier(m_reader->requests(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readRequests);
    m_reader->forward();
}

void TerminationSignals::readRequests()
{
    unsigned char byte = 0;
    while (read(m_reader->requests(), &byte, 1) == 1)
        Q_EMIT received(byte);
}
