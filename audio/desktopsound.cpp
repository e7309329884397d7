#include "desktopsound.h"

#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>

namespace {
// How long closing may take before the program stops waiting for a stuck sound library.
constexpr std::chrono::seconds kShutdownWait{2};
} // namespace

DesktopSound::DesktopSound(std::shared_ptr<SoundEngine> engine)
    : m_engine(std::move(engine))
{
    // A sound file changed on disk: the beats not heard yet take the new sound.
    QObject::connect(&m_bank, &SoundBank::reloaded, &m_bank, [this] { replay(); });
}

DesktopSound::~DesktopSound()
{
    m_reportsReady.reset();
    // The engine is shared with the closing thread, so abandoning a stuck close leaves it (and
    // the sounds it may still read) alive.
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    const auto sounds = std::make_shared<decltype(m_inFlight)>(std::move(m_inFlight));
    try {
        std::thread([engine = m_engine, sounds, closed = std::move(closed)]() mutable {
            engine->shutdown();
            closed.set_value();
        }).detach();
    } catch (const std::system_error &) {
        // No room for a thread (ulimit -v): closed here, however long it takes.
        m_engine->shutdown();
        return;
    }
    if (done.wait_for(kShutdownWait) != std::future_status::ready)
        qWarning("metronome: the sound server did not let go; closing without it");
}

std::optional<std::string> DesktopSound::start(const SoundIdentity &identity)
{
    m_events.setIdentity(identity);
    if (!m_engine->start(identity))
        return SoundReports::whyNoSound(errno);
    m_reportsReady =
        std::make_unique<QSocketNotifier>(m_engine->reports().fd(), QSocketNotifier::Read);
    QObject::connect(m_reportsReady.get(), &QSocketNotifier::activated, m_reportsReady.get(),
                     [this] { takeNews(); });
    m_bank.preload(beatSoundFileNames());
    replay();
    return std::nullopt;
}

void DesktopSound::play(const BeatChanges &changes)
{
    m_changes = changes;
    replay();
}

void DesktopSound::replay()
{
    // Let go of what the sound thread no longer reads. Without its thread (not started, or
    // libpulse failed to start one) it reads nothing.
    const quint64 inUse = m_engine->isRunning() ? m_engine->sequenceInUse() : m_sequence + 1;
    while (!m_inFlight.empty() && m_inFlight.front().first < inUse)
        m_inFlight.pop_front();

    Sounds sounds;
    PlayRequest request;
    request.changes = m_changes;
    request.sequence = ++m_sequence;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        sounds[i] = m_bank.sound(beatSoundFileName(BeatSound(i)));
        request.sounds[i] = sounds[i].get();
    }
    m_inFlight.emplace_back(request.sequence, sounds);
    m_engine->post(request);
}

ConfirmationNews DesktopSound::confirmed()
{
    if (!m_engine->isRunning())
        return ConfirmationNews::nothingPlays();
    if (const std::optional<BeatConfirmation> latest = m_engine->takeConfirmation())
        return ConfirmationNews::news(*latest);
    return ConfirmationNews::noNews();
}

void DesktopSound::beep(Beep kind)
{
    m_events.play(kind == Beep::Error ? EventSounds::Kind::Error : EventSounds::Kind::Information);
}

void DesktopSound::takeNews()
{
    while (const std::optional<SoundReport> report = m_engine->reports().take()) {
        SoundReports::log(*report, !m_reportedBefore);
        m_reportedBefore = true;
    }
    if (const std::optional<quint16> level = m_engine->takeVolumeHeard(); level && m_volumeListener)
        m_volumeListener(*level);
}

qint64 DesktopSound::Timeline::now() const
{
    return m_engine.clock().read(StreamClock::cpuNanoseconds());
}
