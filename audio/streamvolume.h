#pragma once

#include "metronome/soundservice.h"

#include <QtGlobal>

#include <pulse/volume.h>

#include <atomic>
#include <optional>

struct pa_context;
struct pa_stream;

// The stream's own volume, 0 silent … 65535 full, one volume whoever sets it. The owner's thread
// sets it at any time, and it is kept while there is no stream; libpulse's thread hands it to the
// server whenever it changed. A change the server reports that was made elsewhere (the desktop's
// mixer, another program) becomes the volume from then on: the owner takes it, and it is never
// sent back. The mute is the mixer's own and is left alone.
class StreamVolume
{
public:
    // Owner's thread: true when the level differs from the one the volume has, so that the
    // stream is to be told.
    bool set(quint16 level);
    // Owner's thread: the level the stream was given elsewhere, once, if it was since the last
    // call; it is the owner's level from now on.
    std::optional<quint16> takeHeard();

    // libpulse's thread: the volume a new stream starts with; it counts as handed over.
    pa_cvolume forNewStream();
    // libpulse's thread: hands a changed volume to the server (again, with `force`).
    void apply(pa_context *context, pa_stream *stream, bool force = false);
    // libpulse's thread: the server says the stream now plays at `volume`. True when that was
    // set elsewhere: news for the owner, to be taken with takeHeard().
    bool heard(const pa_cvolume &volume);

    // The server's volume for a level and back, rounded so that each is the other's inverse.
    static pa_volume_t toServer(quint16 level);
    static quint16 fromServer(pa_volume_t volume);

private:
    // Takes the owner's change, if one waits; true when it did.
    bool takeWanted();

    static constexpr quint32 kNothingHeard = 0x10000; // above every level

    std::atomic<quint32> m_wanted{SoundService::kFullVolume}; // the owner's level
    std::atomic<bool> m_dirty{false};                         // not taken by libpulse's thread yet
    std::atomic<quint32> m_heard{kNothingHeard};              // for the owner to take
    pa_volume_t m_known = PA_VOLUME_NORM; // libpulse's thread: the stream's, as set or heard
};
