/*
 * Passes status codes between two threads through a fixed ring of atomics and words them for the
 * log. The poster fills a slot, raises the written count, then signals the eventfd; the taker
 * clears the eventfd before it looks at the counts, so a post landing in between leaves the fd
 * readable again. Each count is changed by one side only.
 */
#include "soundreports.h"

#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

SoundReports::SoundReports()
    : m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{}

SoundReports::~SoundReports()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void SoundReports::post(SoundReport report)
{
    const std::uint32_t written = m_written.load(std::memory_order_relaxed);
    // The counts run on and wrap, and unsigned subtraction still gives the fill: written 2 with
    // read 4294967290 is 8 waiting. The capacity divides 2^32, so the slot order survives the wrap
    // too.
    if (written - m_read.load(std::memory_order_acquire) >= kCapacity)
        return;
    m_ring[written % kCapacity].store(report, std::memory_order_relaxed);
    // Release, so that a taker seeing the new count also sees the slot stored before it.
    m_written.store(written + 1, std::memory_order_release);
    wake();
}

void SoundReports::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t done = ::write(m_wakeFd, &one, sizeof one);
}

std::optional<SoundReport> SoundReports::take()
{
    std::uint64_t count = 0;
    // One read resets the whole counter however many reports wait, so the caller takes until
    // nothing comes back.
    [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &count, sizeof count);
    const std::uint32_t read = m_read.load(std::memory_order_relaxed);
    if (read == m_written.load(std::memory_order_acquire))
        return std::nullopt;
    const SoundReport report = m_ring[read % kCapacity].load(std::memory_order_relaxed);
    m_read.store(read + 1, std::memory_order_release);
    return report;
}

void SoundReports::log(SoundReport report, bool first)
{
    switch (report) {
    case SoundReport::Running:
        if (!first)
            qInfo("metronome: sound output is back");
        break;
    case SoundReport::Unavailable:
        qWarning("metronome: no sound server; retrying in the background");
        break;
    case SoundReport::NotAnswering:
        qWarning("metronome: the sound server does not answer; retrying in the background");
        break;
    case SoundReport::NotPlaying:
        qWarning("metronome: the sound server does not play our stream; opening a new one");
        break;
    case SoundReport::MemoryRefused:
    case SoundReport::FilesRefused:
        qWarning("metronome: no sound: %s", refused(report));
        break;
    }
}

std::optional<SoundReport> SoundReports::refusalOf(int error)
{
    switch (error) {
    case ENOMEM:
        return SoundReport::MemoryRefused;
    case EMFILE:
    case ENFILE:
        return SoundReport::FilesRefused;
    default:
        return std::nullopt;
    }
}

const char *SoundReports::refused(SoundReport refusal)
{
    // Anything but FilesRefused gets the memory wording, so only the two refusals may be passed
    // in.
    return refusal == SoundReport::FilesRefused
               ? "the system refused the open files for the connection to the sound server "
                 "(ulimit -n)"
               : "the system refused the memory for the sound server's buffers (ulimit -v)";
}

std::string SoundReports::whyNoSound(int error)
{
    if (const std::optional<SoundReport> refusal = refusalOf(error))
        return refused(*refusal);
    return std::string("the sound thread did not start: ") + std::strerror(error);
}
