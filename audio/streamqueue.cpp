/*
 * Forwards the stream writer's queue calls to one libpulse stream, turning negative results into
 * null or false.
 */
#include "streamqueue.h"

#include <pulse/stream.h>

void *PulseStreamQueue::beginWrite(std::size_t &bytes)
{
    void *data = nullptr;
    return pa_stream_begin_write(m_stream, &data, &bytes) < 0 ? nullptr : data;
}

void PulseStreamQueue::cancelWrite()
{
    pa_stream_cancel_write(m_stream);
}

bool PulseStreamQueue::write(const void *data, std::size_t bytes, std::int64_t offset,
                             bool absolute)
{
    // With no free callback, libpulse copies the data unless it lies in the room beginWrite()
    // gave.
    return pa_stream_write(m_stream, data, bytes, nullptr, offset,
                           absolute ? PA_SEEK_ABSOLUTE : PA_SEEK_RELATIVE) >= 0;
}

std::optional<std::int64_t> PulseStreamQueue::writeIndex() const
{
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    // No timing answer yet, or an index unsettled by local writes: rewriteFrom() then places
    // relative to the queue's end.
    if (timing == nullptr || timing->write_index_corrupt != 0)
        return std::nullopt;
    return timing->write_index;
}
