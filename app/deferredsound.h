#pragma once

#include "audio/soundlayer.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// The sound system the window uses, loaded from the sound module (audio/soundlayer.h) when it is
// first needed: once the window is painted (load()), or at once for a Start or a beep that comes
// sooner. Until then it keeps what the window gives it (the changes, the volume, the volume
// listener) and hands it over when loaded, keeping none of it after (nothing plays the changes
// meanwhile: they stand as meant), and its timeline runs on the CPU clock, which the layer's takes
// on from. A module that cannot be loaded, or a layer that cannot start at all (the system
// refused it the files it needs), is reported once, in one line, and leaves the program silent,
// as it is without a sound server. UI thread; clock() may be read from any.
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
    ConfirmationNews confirmed() override;
    void setVolume(quint16 level) override;
    void onVolumeSetElsewhere(VolumeListener listener) override;
    void beep(Beep kind) override;

private:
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

    // What the window gave before the layer was loaded, for the layer.
    struct Given
    {
        BeatChanges changes;
        quint16 volume = kFullVolume;
        VolumeListener volumeListener;
    };

    const QString m_modulePath;
    SoundIdentity m_identity;
    std::unique_ptr<SoundLayer> m_layer;
    Timeline m_clock;
    // Until the module has been tried: then the layer has it, or nothing plays.
    std::optional<Given> m_given{std::in_place};
};
