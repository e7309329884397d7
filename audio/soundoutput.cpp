#include "soundoutput.h"

#include "audio/soundengine.h"

#include <QtDebug>

#include <chrono>
#include <future>
#include <thread>

namespace {
// How long closing may take before the program stops waiting for a stuck sound library.
constexpr std::chrono::seconds kShutdownWait{2};
} // namespace

SoundOutput::SoundOutput(const QString &applicationName)
    : m_engine(std::make_shared<SoundEngine>(applicationName.toUtf8()))
{}

SoundOutput::~SoundOutput()
{
    // The engine is shared with the closing thread, so abandoning a stuck close leaves it (and
    // the sounds it may still read) alive.
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    std::thread([engine = m_engine, sounds = std::move(m_inFlight),
                 closed = std::move(closed)]() mutable {
        engine->shutdown();
        closed.set_value();
    }).detach();
    if (done.wait_for(kShutdownWait) != std::future_status::ready)
        qWarning("metronome: the sound server did not let go; closing without it");
}

void SoundOutput::start()
{
    m_engine->start();
}

qint64 SoundOutput::now() const
{
    return m_engine->clock().read(StreamClock::cpuNanoseconds());
}

qint64 SoundOutput::commitLead() const
{
    return m_engine->commitLead();
}

void SoundOutput::play(const BeatSchedule &schedule, const Sounds &sounds)
{
    // Let go of what the audio thread no longer reads.
    // Without its thread (not started, or libpulse failed to start one) it reads nothing.
    const quint64 inUse = m_engine->isRunning() ? m_engine->sequenceInUse() : m_sequence + 1;
    while (!m_inFlight.empty() && m_inFlight.front().first < inUse)
        m_inFlight.pop_front();

    PlayRequest request;
    request.schedule = schedule;
    request.sequence = ++m_sequence;
    for (std::size_t i = 0; i < sounds.size(); ++i)
        request.sounds[i] = sounds[i].get();
    m_inFlight.emplace_back(request.sequence, sounds);
    m_engine->post(request);
}

void SoundOutput::setVolume(quint16 level)
{
    m_engine->setVolume(level);
}

quint16 SoundOutput::volume() const
{
    return m_engine->volume();
}

bool SoundOutput::isStreaming() const
{
    return m_engine->streamReady();
}

bool SoundOutput::isIdle() const
{
    return m_engine->isCorked();
}

qint64 SoundOutput::queuedFrames() const
{
    return m_engine->queuedFrames();
}

quint64 SoundOutput::underruns() const
{
    return m_engine->underruns();
}

quint64 SoundOutput::rewrites() const
{
    return m_engine->rewrites();
}
