#pragma once

#include "audio/sound.h"
#include "audio/spscqueue.h"

#include <QtGlobal>

#include <array>

// A request to start a sound at a frame of the output stream.
struct PlayCommand
{
    const Sound *sound = nullptr; // kept alive by the sender until its token comes back
    quint64 token = 0;            // returned through retired() once the mixer is done with it
    quint64 epoch = 0;            // the clock epoch `frame` belongs to
    qint64 frame = 0;             // write index of the sound's first frame
    // Instead of a sound: drop every sound still waiting for its frame (a beat withdrawn before
    // it was heard). The sound playing now plays on.
    bool withdrawWaiting = false;
};

// The one-voice mixer behind the output stream. A sound starts exactly at the write index it asks
// for and cuts off the sound playing then; a late request starts at the next frame written.
//
// Threads: commands() is filled by one producer (the UI thread), retired() drained by it; every
// other member belongs to the audio thread. Nothing here locks, allocates or frees.
class VoiceMixer
{
public:
    static constexpr std::size_t kCommandCapacity = 64;
    static constexpr std::size_t kPendingCapacity = 8;
    static constexpr std::size_t kRetiredCapacity = 128;

    VoiceMixer() = default;
    Q_DISABLE_COPY(VoiceMixer)

    SpscQueue<PlayCommand, kCommandCapacity> &commands() { return m_commands; }
    SpscQueue<quint64, kRetiredCapacity> &retired() { return m_retired; }

    // Audio thread: a new stream starts at write index 0 of `epoch`. Everything playing, waiting
    // or queued belongs to the old stream and is given back.
    void reset(quint64 epoch);

    // Audio thread: writes the next `frames` stereo frames into `out`.
    void render(float *out, qint64 frames);

    qint64 framesWritten() const { return m_written; }
    quint64 epoch() const { return m_epoch; }

private:
    struct Voice
    {
        const Sound *sound = nullptr;
        quint64 token = 0;
        qint64 start = 0;
    };

    void acceptCommands();
    void schedule(const PlayCommand &command);
    void retire(Voice &voice);
    void startDueVoices(qint64 index);

    SpscQueue<PlayCommand, kCommandCapacity> m_commands;
    SpscQueue<quint64, kRetiredCapacity> m_retired;

    quint64 m_epoch = 0;
    qint64 m_written = 0;
    Voice m_current;
    std::array<Voice, kPendingCapacity> m_pending{}; // sorted by start
    std::size_t m_pendingCount = 0;
};
