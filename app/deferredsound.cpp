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
    if (m_tried)
        return m_layer != nullptr;
    m_tried = true;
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
    m_layer->setVolume(m_volume);
    m_layer->onVolumeSetElsewhere([this](quint16 level) { volumeSetElsewhere(level); });
    m_layer->play(m_changes);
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
    m_changes = changes;
    // A Start before the window was painted: its first click is due one period from now.
    if (!m_tried && changes.planned().schedule().running)
        load();
}

std::optional<BeatConfirmation> DeferredSound::confirmed()
{
    return m_layer ? m_layer->confirmed() : std::nullopt;
}

void DeferredSound::setVolume(quint16 level)
{
    m_volume = level;
    if (m_layer)
        m_layer->setVolume(level);
}

void DeferredSound::onVolumeSetElsewhere(VolumeListener listener)
{
    m_volumeListener = std::move(listener);
}

void DeferredSound::volumeSetElsewhere(quint16 level)
{
    m_volume = level;
    if (m_volumeListener)
        m_volumeListener(level);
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
