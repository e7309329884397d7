#include "streamvolume.h"

#include "audio/sound.h"
#include "metronome/soundservice.h"

#include <pulse/introspect.h>
#include <pulse/stream.h>

void StreamVolume::set(quint16 level)
{
    m_level.store(level);
    m_dirty.store(true);
}

pa_cvolume StreamVolume::current() const
{
    pa_cvolume volume{};
    pa_cvolume_set(&volume, Sound::kChannels,
                   static_cast<pa_volume_t>(quint64{m_level.load()} * PA_VOLUME_NORM /
                                            SoundService::kFullVolume));
    return volume;
}

pa_cvolume StreamVolume::forNewStream()
{
    m_dirty.store(false);
    return current();
}

void StreamVolume::apply(pa_context *context, pa_stream *stream, bool force)
{
    if (!m_dirty.exchange(false) && !force)
        return;
    const pa_cvolume volume = current();
    pa_operation *operation = pa_context_set_sink_input_volume(context, pa_stream_get_index(stream),
                                                               &volume, nullptr, nullptr);
    if (operation == nullptr)
        m_dirty.store(true); // the next change of state tries again
    else
        pa_operation_unref(operation);
}
