#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// What the sound thread has to tell the user about the sound server.
enum class SoundReport : std::uint8_t
{
    Running,      // playing again after one of the below
    Unavailable,  // no server: retrying in the background
    NotAnswering, // a server that takes the connection but never answers
    NotPlaying,   // a server that never starts our stream: a new one is opened
    // The system refused what a connection needs (the limits ulimit sets): retrying in the
    // background, as the limit may be raised (prlimit) or the memory freed.
    MemoryRefused, // the address space for the connection's buffers (ulimit -v)
    FilesRefused,  // the open files for the sound thread and its connection (ulimit -n)
};

// Hands the sound thread's reports to the owner's thread, which writes them to the log: the sound
// thread only stores into a ring and writes to an eventfd, so it never locks, allocates or logs.
// One writer thread, one reader thread.
class SoundReports
{
public:
    SoundReports();
    ~SoundReports();
    SoundReports(const SoundReports &) = delete;
    SoundReports &operator=(const SoundReports &) = delete;

    // Readable when reports (or other news of the sound thread's) wait: watch it from the
    // owner's event loop.
    int fd() const { return m_wakeFd; }
    // Sound thread: makes fd() readable for news the owner takes elsewhere.
    void wake();

    // Sound thread. A report when the ring is full is dropped: by then the server has changed
    // state often enough that the latest still to come says what matters.
    void post(SoundReport report);
    // Owner's thread: the next report, oldest first.
    std::optional<SoundReport> take();

    // The line a report puts in the log; `first` when nothing was reported before (being running
    // at the first connection is not news).
    static void log(SoundReport report, bool first);
    // Why there is no sound, as the line "metronome: no sound: …" says it: a refusal's own
    // words, or the error's.
    static std::string whyNoSound(int error);
    // The refusal an errno is, if it is one.
    static std::optional<SoundReport> refusalOf(int error);

private:
    static const char *refused(SoundReport refusal);

    static constexpr std::uint32_t kCapacity = 16;
    std::array<std::atomic<SoundReport>, kCapacity> m_ring{};
    std::atomic<std::uint32_t> m_written{0};
    std::atomic<std::uint32_t> m_read{0};
    int m_wakeFd = -1;
};
