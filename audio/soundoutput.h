#pragma once

#include "audio/sound.h"
#include "metronome/mediaclock.h"

#include <QObject>
#include <QString>

#include <memory>

class SoundEngine;

// One output stream to the sound server, opened at start-up and kept open, with a clock that
// follows the frames being heard. Every call returns at once whatever the server does: no server
// means silence and a background retry, a restarted server a new stream (and a new clock epoch).
class SoundOutput : public QObject, public MediaClock
{
    Q_OBJECT

public:
    explicit SoundOutput(const QString &applicationName, QObject *parent = nullptr);
    ~SoundOutput() override;
    Q_DISABLE_COPY(SoundOutput)

    // Connects in the background.
    void start();

    // The frame being heard now on the stream's timeline; SteadyClock's reading without a stream.
    ClockReading now() const override;

    // `sound` starts at write index `at.frame` when `at` is of the current epoch and not yet
    // written, else at the next frame written; it cuts off the sound playing then.
    void play(std::shared_ptr<const Sound> sound, ClockReading at);

    // 0 silent … 65535 full, on the stream's own volume. Kept while there is no stream.
    // Sounds still waiting for their frame are dropped; the sound playing now plays on.
    void withdrawWaiting();
    void setVolume(quint16 level);
    quint16 volume() const;
    // Our own stream always takes a volume: without a stream the level waits for it, so that a
    // program starting before the sound server never comes up louder than its slider says.
    bool canSetVolume() const { return true; }

    // A stream exists and takes sounds.
    bool isStreaming() const;
    // Frames written to the stream but not yet heard, as last measured (for diagnostics).
    qint64 queuedFrames() const;
    // Times the server ran out of sound from us since start (for diagnostics).
    quint64 underruns() const;

private:
    // Never more sounds in flight than the mixer can give back.
    static constexpr std::size_t kMaxSoundsInFlight = 48;

    std::shared_ptr<SoundEngine> m_engine;
};
