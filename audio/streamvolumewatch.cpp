#include "streamvolumewatch.h"

#include "pulseoperation.h"

void StreamVolumeWatch::start(pa_context *context)
{
    stop();
    m_context = context;
    pa_context_set_subscribe_callback(context, &StreamVolumeWatch::onEvent, this);
    release(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
}

void StreamVolumeWatch::stop()
{
    if (m_context != nullptr)
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    m_context = nullptr;
    m_index = PA_INVALID_INDEX;
}

void StreamVolumeWatch::onEvent(pa_context *context, pa_subscription_event_type_t type,
                                std::uint32_t index, void *self)
{
    auto *watch = static_cast<StreamVolumeWatch *>(self);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (context != watch->m_context || facility != PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
        kind != PA_SUBSCRIPTION_EVENT_CHANGE || index != watch->m_index ||
        index == PA_INVALID_INDEX)
        return;
    // The event says only that something of the stream changed (its cork state as well): its
    // volume is asked for.
    release(pa_context_get_sink_input_info(context, index, &StreamVolumeWatch::onInfo, watch));
}

void StreamVolumeWatch::onInfo(pa_context *context, const pa_sink_input_info *info, int last,
                               void *self)
{
    auto *watch = static_cast<StreamVolumeWatch *>(self);
    // The end of the list, a stream gone meanwhile, or an answer about a stream or a connection
    // that is no longer ours.
    if (last != 0 || info == nullptr || context != watch->m_context ||
        info->index != watch->m_index || info->has_volume == 0)
        return;
    watch->m_listener.streamVolumeHeard(info->volume);
}
