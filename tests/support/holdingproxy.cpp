#include "holdingproxy.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The native protocol: each packet is a header of five big-endian 32-bit words (its length, its
// channel, two offset words, flags) and a payload. Commands travel on channel 0xffffffff as a
// tag structure that starts with the command as a 32-bit value ('L').
constexpr std::size_t kHeaderBytes = 20;
constexpr std::uint32_t kCommandChannel = 0xffffffffU;
constexpr std::uint32_t kCreatePlaybackStream = 3;

std::uint32_t bigEndian32(const unsigned char *bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

int unixSocketTo(const QByteArray &path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const auto *generic = reinterpret_cast<const sockaddr *>(&address);
    const bool ok = listening ? ::bind(fd, generic, sizeof address) == 0 && ::listen(fd, 4) == 0
                              : ::connect(fd, generic, sizeof address) == 0;
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// Whether the client's bytes so far hold a request for a playback stream; consumes whole packets.
bool asksForStream(std::vector<unsigned char> &pending)
{
    bool asked = false;
    while (pending.size() >= kHeaderBytes) {
        const std::size_t length = bigEndian32(pending.data());
        if (pending.size() < kHeaderBytes + length)
            break;
        const unsigned char *payload = pending.data() + kHeaderBytes;
        if (bigEndian32(pending.data() + 4) == kCommandChannel && length >= 5 &&
            payload[0] == 'L' && bigEndian32(payload + 1) == kCreatePlaybackStream)
            asked = true;
        pending.erase(pending.begin(),
                      pending.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + length));
    }
    return asked;
}

} // namespace

HoldingProxy::HoldingProxy(const QString &serverSocket)
    : m_socketPath(m_folder.filePath(QStringLiteral("native")))
    , m_serverSocket(serverSocket)
    , m_listener(unixSocketTo(QFile::encodeName(m_socketPath), true))
    , m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_thread([this] { run(); })
{}

HoldingProxy::~HoldingProxy()
{
    m_stopping = true;
    release();
    m_thread.join();
    ::close(m_listener);
    ::close(m_wake);
}

bool HoldingProxy::waitForStreamRequest(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_streamRequested && !deadline.hasExpired())
        QThread::msleep(5);
    return m_streamRequested;
}

void HoldingProxy::release()
{
    m_released = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t done = ::write(m_wake, &one, sizeof one);
}

void HoldingProxy::run()
{
    int client = -1;
    int server = -1;
    std::vector<unsigned char> fromClient; // not yet parsed
    std::vector<unsigned char> held;       // the server's, held back
    unsigned char buffer[65536];
    const auto closePair = [&] {
        for (int *fd : {&client, &server}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        fromClient.clear();
    };
    while (!m_stopping) {
        pollfd watched[4] = {
            {m_listener, POLLIN, 0}, {m_wake, POLLIN, 0}, {client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(watched, 4, 100) < 0)
            continue;
        if ((watched[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_wake, &count, sizeof count);
        }
        if (m_released && !held.empty() && client >= 0) {
            writeAll(client, held.data(), held.size());
            held.clear();
        }
        if ((watched[0].revents & POLLIN) != 0) {
            closePair();
            client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            server = unixSocketTo(QFile::encodeName(m_serverSocket), false);
            continue;
        }
        if ((watched[2].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0 || !writeAll(server, buffer, static_cast<std::size_t>(got))) {
                closePair();
                continue;
            }
            fromClient.insert(fromClient.end(), buffer, buffer + got);
            if (asksForStream(fromClient))
                m_streamRequested = true;
        }
        if ((watched[3].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t got = ::read(server, buffer, sizeof buffer);
            if (got <= 0) {
                closePair();
                continue;
            }
            if (m_streamRequested && !m_released)
                held.insert(held.end(), buffer, buffer + got);
            else if (!writeAll(client, buffer, static_cast<std::size_t>(got)))
                closePair();
        }
    }
    closePair();
}
