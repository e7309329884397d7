#pragma once

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

// A go-between for a PulseAudio client and its server (the native protocol over a Unix socket).
// It passes everything on, but holds back some of the server's answers, as from a busy server:
// - StreamCreation: once the client asks for a playback stream, every answer until release(),
//   while a test changes what the client is to play;
// - TimingAnswers: each answer to a request for a stream's timing, and all that follow it, for
//   `holdMs`, while what the client wrote plays on.
class HoldingProxy
{
public:
    enum class Holding
    {
        StreamCreation,
        TimingAnswers
    };

    // Connects each client to the server listening at `serverSocket`.
    explicit HoldingProxy(const QString &serverSocket, Holding holding = Holding::StreamCreation,
                          int holdMs = 0);
    ~HoldingProxy();
    HoldingProxy(const HoldingProxy &) = delete;
    HoldingProxy &operator=(const HoldingProxy &) = delete;

    // What PULSE_SERVER is to be for a client to come here.
    QString address() const { return u"unix:" + m_socketPath; }
    // Whether a client asked for a playback stream, within `timeoutMs`.
    bool waitForStreamRequest(int timeoutMs) const;
    // The server's answers go on to the client again, those held first.
    void release();
    // How many timing answers were held back so far.
    int timingAnswersHeld() const { return m_timingAnswersHeld; }

private:
    void run();

    QTemporaryDir m_folder;
    QString m_socketPath;
    QString m_serverSocket;
    Holding m_holding;
    int m_holdMs;
    int m_listener = -1;
    int m_wake = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_streamRequested{false};
    std::atomic<int> m_timingAnswersHeld{0};
    std::thread m_thread;
};
