#pragma once

#include "audio/soundlayer.h"

#include <QString>

#include <atomic>
#include <memory>

// The sound system the window uses, loaded from the sound module (audio/soundlayer.h) when it is
// first needed: once the window is painted (load()), or at once for a Start or a beep that comes
// sooner. Until then it keeps what the window gives it (the changes, the volume) and hands it
// over when loaded (nothing plays the changes meanwhile: they stand as meant), and its timeline
// runs on the CPU clock, which the layer's takes on from. A module that cannot be loaded, or a
// layer that cannot start at all (the system refused it the files it needs), is reported once,
// in one line, and leaves the program silent, as it is without a sound server. UI thread; clock()
// may be read from any.
class DeferredSound final : public SoundService
{
public:
    explicit DeferredSound(QString modulePath);
    ~DeferredSound() override;
    Q_DISABLE_COPY(DeferredSound)

    // Who plays, once the layer is loaded (the window's title names the stream).
    void setIdentity(const SoundIdentity &identity) { m_identity = identity; }
    // Loads the module (once) and starts the layer; true when there is one.
    bool load();

    const MediaClock &clock() const override { return m_clock; }
    qint64 commitLead() const override;
    void play(const BeatChanges &changes) override;
    std::optional<BeatConfirmation> confirmed() override;
    void setVolume(quint16 level) override;
    void onVolumeSetElsewhere(VolumeListener listener) override;
    void beep(Beep kind) override;

private:
    // The layer heard the stream's volume set elsewhere: it is the volume kept from now on.
    void volumeSetElsewhere(quint16 level);

    // The CPU clock's frames until the layer is loaded, then the layer's, never going back.
    class Timeline final : public MediaClock
    {
    public:
        qint64 now() const override;
        void follow(const MediaClock *layer) { m_layer.store(layer, std::memory_order_release); }

    private:
        SteadyClock m_cpu;
        std::atomic<const MediaClock *> m_layer{nullptr};
        mutable std::atomic<qint64> m_last{0};
    };

    const QString m_modulePath;
    SoundIdentity m_identity;
    std::unique_ptr<SoundLayer> m_layer;
    bool m_tried = false;
    Timeline m_clock;
    BeatChanges m_changes; // until the layer is loaded
    quint16 m_volume = kFullVolume;
    VolumeListener m_volumeListener;
};
