#include "app/deferredsound.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <utility>

DeferredSound::DeferredSound(QString modulePath)
    : m_modulePath(std::move(modulePath))
{}

DeferredSound::~DeferredSound()
{
    m_clock.follow(nullptr);
    m_layer.reset();
    // The module stays loaded: its threads and libpulse's may still be winding down, and the
    // process ends right after anyway.
}

bool DeferredSound::load()
{
    if (!m_given)
        return m_layer != nullptr;
    const Given given = *std::exchange(m_given, std::nullopt);
    // Never closed: see the destructor.
    void *module = dlopen(QFile::encodeName(m_modulePath).constData(), RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        module != nullptr ? reinterpret_cast<SoundModule::Entry>(dlsym(module, SoundModule::kEntry))
                          : nullptr;
    const auto silent = [](const char *why) {
        std::fprintf(stderr, "metronome: no sound: %s\n", why);
        return false;
    };
    if (entry == nullptr)
        return silent(dlerror());
    // Started first, so that it takes what came before as it takes everything after.
    m_layer.reset(entry());
    if (const std::optional<std::string> why = m_layer->start(m_identity)) {
        m_layer.reset(); // silent, as without the module
        return silent(why->c_str());
    }
    m_layer->setVolume(given.volume);
    m_layer->onVolumeSetElsewhere(given.volumeListener);
    m_layer->play(given.changes);
    m_clock.follow(&m_layer->clock());
    return true;
}

qint64 DeferredSound::commitLead() const
{
    return m_layer ? m_layer->commitLead() : SoundModule::kHandOffFrames;
}

void DeferredSound::play(const BeatChanges &changes)
{
    if (m_layer) {
        m_layer->play(changes);
        return;
    }
    if (!m_given)
        return; // no module: nothing plays
    m_given->changes = changes;
    // A Start before the window was painted: its first click is due one period from now.
    if (changes.planned().schedule().running)
        load();
}

ConfirmationNews DeferredSound::confirmed()
{
    return m_layer ? m_layer->confirmed() : ConfirmationNews::nothingPlays();
}

void DeferredSound::setVolume(quint16 level)
{
    if (m_layer)
        m_layer->setVolume(level);
    else if (m_given)
        m_given->volume = level;
}

void DeferredSound::onVolumeSetElsewhere(VolumeListener listener)
{
    if (m_layer)
        m_layer->onVolumeSetElsewhere(std::move(listener));
    else if (m_given)
        m_given->volumeListener = std::move(listener);
}

void DeferredSound::beep(Beep kind)
{
    if (load())
        m_layer->beep(kind);
}

qint64 DeferredSound::Timeline::now() const
{
    const MediaClock *layer = m_layer.load(std::memory_order_acquire);
    const qint64 reading = layer != nullptr ? layer->now() : m_cpu.now();
    // The layer's timeline starts from the CPU clock too; a frame's rounding apart, it must not
    // step back.
    qint64 last = m_last.load(std::memory_order_relaxed);
    while (reading > last &&
           !m_last.compare_exchange_weak(last, reading, std::memory_order_relaxed)) {
    }
    return std::max(reading, last);
}
