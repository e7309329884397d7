#pragma once

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

// A go-between for a PulseAudio client and its server (the native protocol over a Unix socket).
// It passes everything on, except that once the client asks for a playback stream, the server's
// answers are held back until release(): as from a busy server slow to create the stream, while a
// test changes what the client is to play.
class HoldingProxy
{
public:
    // Connects each client to the server listening at `serverSocket`.
    explicit HoldingProxy(const QString &serverSocket);
    ~HoldingProxy();
    HoldingProxy(const HoldingProxy &) = delete;
    HoldingProxy &operator=(const HoldingProxy &) = delete;

    // What PULSE_SERVER is to be for a client to come here.
    QString address() const { return u"unix:" + m_socketPath; }
    // Whether a client asked for a playback stream, within `timeoutMs`.
    bool waitForStreamRequest(int timeoutMs) const;
    // The server's answers go on to the client again, those held first.
    void release();

private:
    void run();

    QTemporaryDir m_folder;
    QString m_socketPath;
    QString m_serverSocket;
    int m_listener = -1;
    int m_wake = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_streamRequested{false};
    std::thread m_thread;
};
