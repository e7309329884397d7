/*
 * Relays one client at a time to the server from a single thread that polls the listener, a
 * wake-up eventfd and both ends of the connection. What the client sends goes on at once and is
 * parsed only to spot stream and timing requests; what the server sends is cut into whole packets,
 * each of which is either written to the client or appended to the held bytes. The public methods,
 * called from the test's thread, share only atomics and the eventfd with that loop.
 */
#include "holdingproxy.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The native protocol: each packet is a header of five big-endian 32-bit words (its length, its
// channel, two offset words, flags) and a payload. Commands travel on channel 0xffffffff as a
// tag structure that starts with the command as a 32-bit value ('L').
constexpr std::size_t kHeaderBytes = 20;
constexpr std::uint32_t kCommandChannel = 0xffffffffU;
constexpr std::uint32_t kReply = 2;
constexpr std::uint32_t kCreatePlaybackStream = 3;
constexpr std::uint32_t kGetPlaybackLatency = 14;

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
    // Copying one byte less than the field holds keeps the zero from the initialization above as
    // the terminator.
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
        // A stream socket may take only part of the data, so the rest is offered again until all
        // of it is written.
        const ssize_t done = ::write(fd, data, size);
        if (done <= 0)
            return false;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// A whole packet: its bytes and, for a command (or an answer), the command and its tag.
struct Packet
{
    // Points into the buffer that takePackets() walks, so it is valid only during the call to
    // `take`; whoever keeps a packet must copy it.
    const unsigned char *bytes = nullptr;
    std::size_t size = 0;
    bool isCommand = false;
    std::uint32_t command = 0;
    std::uint32_t tag = 0;
};

// Hands each whole packet at the front of `pending` to `take`, and drops it from there.
template<typename Take> void takePackets(std::vector<unsigned char> &pending, Take take)
{
    std::size_t at = 0;
    while (pending.size() - at >= kHeaderBytes) {
        const unsigned char *header = pending.data() + at;
        const std::size_t length = bigEndian32(header);
        // An incomplete packet stays in `pending` for the next read: with a length of 10 it needs
        // 30 bytes, so 25 are left alone.
        if (pending.size() - at < kHeaderBytes + length)
            break;
        const unsigned char *payload = header + kHeaderBytes;
        Packet packet{header, kHeaderBytes + length};
        // A command's tag structure starts with the command and the tag, each as 'L' and a
        // 32-bit value.
        if (bigEndian32(header + 4) == kCommandChannel && length >= 10 && payload[0] == 'L' &&
            payload[5] == 'L') {
            packet.isCommand = true;
            packet.command = bigEndian32(payload + 1);
            packet.tag = bigEndian32(payload + 6);
        }
        take(packet);
        at += packet.size;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

// The thread starts in the last initializer, and m_thread is also declared last, so run() finds
// the descriptors and flags already set.
HoldingProxy::HoldingProxy(const QString &serverSocket, Holding holding, int holdMs)
    : m_socketPath(m_folder.filePath(QStringLiteral("native")))
    , m_serverSocket(serverSocket)
    , m_holding(holding)
    , m_holdMs(holdMs)
    , m_listener(unixSocketTo(QFile::encodeName(m_socketPath), true))
    , m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_thread([this] { run(); })
{}

HoldingProxy::~HoldingProxy()
{
    // The flag is set before release() wakes the thread, so the loop sees it on waking. The
    // descriptors may be closed only after the join, since the thread polls them until then.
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

// Cannot be undone: m_released stays true, so later streams are not held either. The write to the
// eventfd ends a poll() in progress at once instead of after up to 100 ms. With TimingAnswers the
// hold still lasts its full time.
void HoldingProxy::release()
{
    m_released = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t done = ::write(m_wake, &one, sizeof one);
}

void HoldingProxy::run()
{
    using Clock = std::chrono::steady_clock;
    int client = -1;
    int server = -1;
    std::vector<unsigned char> fromClient; // not yet parsed
    std::vector<unsigned char> fromServer; // not yet parsed
    std::vector<unsigned char> held;       // the server's, held back
    std::vector<std::uint32_t> timingTags; // the client's timing requests
    Clock::time_point heldUntil;           // for timing answers
    // Set by toClient instead of closing the pair there: closePair() clears fromServer, which
    // takePackets() is still walking at that moment.
    bool clientGone = false;
    unsigned char buffer[65536];
    const auto closePair = [&] {
        for (int *fd : {&client, &server}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        // Half-received packets go with their connection, so that the next one is parsed from a
        // packet boundary.
        fromClient.clear();
        fromServer.clear();
        timingTags.clear();
    };
    const auto toClient = [&](const Packet &packet) {
        if (m_holding == Holding::StreamCreation && m_streamRequested && !m_released) {
            held.insert(held.end(), packet.bytes, packet.bytes + packet.size);
            return;
        }
        // Only an answer that finds nothing held starts a hold and is counted. With m_holdMs at
        // 200, an answer at 0 ms sets the end to 200 ms; another at 50 ms queues behind it and
        // leaves that end as it is.
        if (m_holding == Holding::TimingAnswers && held.empty() && packet.isCommand &&
            packet.command == kReply && std::erase(timingTags, packet.tag) > 0) {
            heldUntil = Clock::now() + std::chrono::milliseconds(m_holdMs);
            ++m_timingAnswersHeld;
        }
        // Checking `held` besides the clock keeps the order: once the time is up, a packet must
        // still queue until the older bytes have been flushed.
        if (m_holding == Holding::TimingAnswers && (!held.empty() || Clock::now() < heldUntil))
            held.insert(held.end(), packet.bytes, packet.bytes + packet.size);
        else if (!clientGone && !writeAll(client, packet.bytes, packet.size))
            clientGone = true;
    };
    while (!m_stopping) {
        // poll() skips negative descriptors, so the client and server entries do nothing while no
        // one is connected.
        pollfd watched[4] = {
            {m_listener, POLLIN, 0}, {m_wake, POLLIN, 0}, {client, POLLIN, 0}, {server, POLLIN, 0}};
        int timeoutMs = 100;
        if (m_holding == Holding::TimingAnswers && !held.empty()) {
            // Rounded up, so that 0.3 ms left waits 1 ms; rounding down would give 0 and spin
            // until the time is up.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(heldUntil - Clock::now());
            timeoutMs = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 100));
        }
        if (::poll(watched, 4, timeoutMs) < 0)
            continue;
        if ((watched[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_wake, &count, sizeof count);
        }
        const bool heldLongEnough =
            m_holding == Holding::TimingAnswers ? Clock::now() >= heldUntil : m_released.load();
        // Flushed before the server is read below, so held answers reach the client ahead of newer
        // ones.
        if (heldLongEnough && !held.empty() && client >= 0) {
            writeAll(client, held.data(), held.size());
            held.clear();
        }
        // A new client replaces the current pair. The poll results for the old descriptors no
        // longer apply after that, hence the `continue`.
        if ((watched[0].revents & POLLIN) != 0) {
            closePair();
            held.clear();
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
            // Requests are noted before the server is read again in this same thread, so an answer
            // cannot be relayed before its tag is known.
            takePackets(fromClient, [&](const Packet &packet) {
                if (packet.isCommand && packet.command == kCreatePlaybackStream)
                    m_streamRequested = true;
                if (packet.isCommand && packet.command == kGetPlaybackLatency)
                    timingTags.push_back(packet.tag);
            });
        }
        if ((watched[3].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t got = ::read(server, buffer, sizeof buffer);
            if (got <= 0) {
                closePair();
                continue;
            }
            fromServer.insert(fromServer.end(), buffer, buffer + got);
            clientGone = false;
            takePackets(fromServer, toClient);
            if (clientGone)
                closePair();
        }
    }
    closePair();
}
