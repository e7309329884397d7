#pragma once

#include "metronome/soundservice.h"

#include <QtGlobal>

#include <pulse/volume.h>

#include <atomic>

struct pa_context;
struct pa_stream;

// The stream's own volume, 0 silent … 65535 full: set from the owner's thread at any time, kept
// while there is no stream, and handed to the server on libpulse's thread whenever it changed.
class StreamVolume
{
public:
    // Owner's thread.
    void set(quint16 level);
    quint16 level() const { return static_cast<quint16>(m_level.load()); }

    // libpulse's thread: the volume a new stream starts with; it counts as handed over.
    pa_cvolume forNewStream();
    // libpulse's thread: hands a changed volume to the server (again, with `force`).
    void apply(pa_context *context, pa_stream *stream, bool force = false);

private:
    pa_cvolume current() const;

    std::atomic<quint32> m_level{SoundService::kFullVolume};
    std::atomic<bool> m_dirty{false};
};
