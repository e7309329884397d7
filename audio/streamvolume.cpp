#include "streamvolume.h"

#include "audio/pulseoperation.h"
#include "audio/sound.h"
#include "metronome/soundservice.h"

#include <pulse/introspect.h>
#include <pulse/stream.h>

#include <algorithm>

namespace {
// A volume the server reports this near to the one we gave is ours coming back: PipeWire keeps
// volumes as floating-point gains and may hand back a neighbour of the number it was given.
constexpr pa_volume_t kEchoTolerance = 2;
} // namespace

pa_volume_t StreamVolume::toServer(quint16 level)
{
    constexpr quint64 full = SoundService::kFullVolume;
    return static_cast<pa_volume_t>((quint64{level} * PA_VOLUME_NORM + full / 2) / full);
}

quint16 StreamVolume::fromServer(pa_volume_t volume)
{
    // Above 100 % (a mixer may amplify) is full on our scale.
    constexpr quint64 full = SoundService::kFullVolume;
    const quint64 level =
        (quint64{std::min<pa_volume_t>(volume, PA_VOLUME_NORM)} * full + PA_VOLUME_NORM / 2) /
        PA_VOLUME_NORM;
    return static_cast<quint16>(level);
}

bool StreamVolume::set(quint16 level)
{
    if (m_wanted.load() == level)
        return false;
    m_wanted.store(level);
    m_dirty.store(true);
    return true;
}

std::optional<quint16> StreamVolume::takeHeard()
{
    const quint32 heard = m_heard.exchange(kNothingHeard);
    if (heard == kNothingHeard)
        return std::nullopt;
    // Set here too, so that the owner's own thread never has two levels: a set() of this level
    // is no change, and sends nothing back.
    m_wanted.store(heard);
    return static_cast<quint16>(heard);
}

bool StreamVolume::takeWanted()
{
    if (!m_dirty.exchange(false))
        return false;
    m_known = toServer(static_cast<quint16>(m_wanted.load()));
    return true;
}

pa_cvolume StreamVolume::forNewStream()
{
    takeWanted();
    pa_cvolume volume{};
    pa_cvolume_set(&volume, Sound::kChannels, m_known);
    return volume;
}

void StreamVolume::apply(pa_context *context, pa_stream *stream, bool force)
{
    if (!takeWanted() && !force)
        return;
    pa_cvolume volume{};
    pa_cvolume_set(&volume, Sound::kChannels, m_known);
    pa_operation *operation = pa_context_set_sink_input_volume(context, pa_stream_get_index(stream),
                                                               &volume, nullptr, nullptr);
    if (operation == nullptr)
        m_dirty.store(true); // the next change of state tries again
    release(operation);
}

bool StreamVolume::heard(const pa_cvolume &volume)
{
    // A change of the owner's waits to be sent: it is the newer, and the server will report it.
    if (!pa_cvolume_valid(&volume) || m_dirty.load())
        return false;
    const pa_volume_t loudest = pa_cvolume_max(&volume);
    const pa_volume_t difference = loudest > m_known ? loudest - m_known : m_known - loudest;
    if (difference <= kEchoTolerance)
        return false;
    m_known = loudest;
    m_heard.store(fromServer(loudest));
    return true;
}
