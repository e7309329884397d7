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

SoundOutput::SoundOutput(const QString &applicationName, QObject *parent)
    : QObject(parent)
    , m_engine(std::make_shared<SoundEngine>(applicationName.toUtf8()))
{}

SoundOutput::~SoundOutput()
{
    // The engine is shared with the closing thread, so abandoning a stuck close leaves it alive.
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    std::thread([engine = m_engine, closed = std::move(closed)]() mutable {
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

ClockReading SoundOutput::now() const
{
    if (const auto reading = m_engine->clock().read(StreamClock::cpuNanoseconds()))
        return *reading;
    return SteadyClock().now();
}

void SoundOutput::play(std::shared_ptr<const Sound> sound, ClockReading at)
{
    m_engine->releaseRetired();
    if (!sound || !m_engine->acceptsSounds() || m_engine->heldCount() >= kMaxSoundsInFlight)
        return;
    const Sound *const raw = sound.get();
    const quint64 token = m_engine->hold(std::move(sound));
    if (!m_engine->mixer().commands().push(PlayCommand{raw, token, at.epoch, at.frame}))
        m_engine->drop(token);
}

void SoundOutput::withdrawWaiting()
{
    PlayCommand command;
    command.withdrawWaiting = true;
    m_engine->mixer().commands().push(command);
}

void SoundOutput::setVolume(quint16 level)
{
    m_engine->releaseRetired();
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

qint64 SoundOutput::queuedFrames() const
{
    return m_engine->queuedFrames();
}

quint64 SoundOutput::underruns() const
{
    return m_engine->underruns();
}
