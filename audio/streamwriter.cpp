#include "streamwriter.h"

#include <pulse/stream.h>

#include <algorithm>
#include <cstring>

StreamWriter::StreamWriter(ScheduleRenderer &renderer)
    : m_renderer(renderer)
{}

void StreamWriter::attach(StreamQueue *queue, const ServerTiming &timing)
{
    m_queue = queue;
    m_timing = &timing;
}

void StreamWriter::detach()
{
    m_queue = nullptr;
}

qint64 StreamWriter::fill(std::size_t bytes, qint64 heard)
{
    const qint64 ahead = heard + ServerTraits::kMostAheadFrames - m_written;
    const qint64 frames = std::min(static_cast<qint64>(bytes) / bytesPerFrame(), ahead);
    if (frames <= 0)
        return 0;
    const qint64 done = write(m_written, frames, Placement::After);
    m_written += done;
    return done;
}

qint64 StreamWriter::firstChangeable(qint64 heard) const
{
    return heard + (m_timing != nullptr ? m_timing->takenFrames() : 0);
}

qint64 StreamWriter::rewriteFrom(qint64 frame, qint64 heard)
{
    // The renderer starts again from its schedule's last beat, then on to `frame`.
    m_renderer.restart();
    const bool rewinds = m_timing != nullptr && m_timing->server().rewindsSink();
    const qint64 start = rewinds ? frame : std::max(frame, firstChangeable(heard));
    if (start >= m_written)
        return 0;
    const qint64 frames = m_written - start;
    qint64 done = 0;
    const std::optional<std::int64_t> index = rewinds ? std::nullopt : m_queue->writeIndex();
    if (index) {
        const qint64 indexZero = m_written - *index / bytesPerFrame();
        done = write(start, frames, Placement::At, start - indexZero);
    } else {
        // From where the queue ends (where the server rewinds, or its place is not known just
        // now).
        done = write(start, frames, Placement::Back, frames);
    }
    // The server's queue now ends where the last piece it took ended: what was queued after that
    // is gone, and the next write follows from there.
    if (done > 0 && done < frames)
        m_written = start + done;
    return done;
}

qint64 StreamWriter::write(qint64 from, qint64 frames, Placement placement, qint64 at)
{
    const int frameBytes = bytesPerFrame();
    qint64 done = 0;
    while (done < frames && m_queue != nullptr) {
        auto size = static_cast<std::size_t>((frames - done) * frameBytes);
        void *data = m_queue->beginWrite(size);
        if (data == nullptr)
            break;
        const qint64 count =
            std::min<qint64>(static_cast<qint64>(size) / frameBytes, frames - done);
        if (count <= 0) {
            m_queue->cancelWrite();
            break;
        }
        render(data, from + done, count);
        // Where the first piece goes; the rest follows it.
        std::int64_t offset = 0;
        if (done == 0 && placement == Placement::Back)
            offset = -at * frameBytes;
        if (done == 0 && placement == Placement::At)
            offset = at * frameBytes;
        if (!m_queue->write(data, static_cast<std::size_t>(count * frameBytes), offset,
                            done == 0 && placement == Placement::At)) {
            // Rendered but not taken: the next render starts from here again, behind where this
            // one ended, which the renderer must be told.
            m_renderer.restart();
            break;
        }
        done += count;
    }
    return done;
}

void StreamWriter::render(void *out, qint64 from, qint64 frames)
{
    if (!m_placed) {
        std::memset(out, 0, static_cast<std::size_t>(frames * bytesPerFrame()));
        return;
    }
    // The sounds are in the stream's format: the renderer writes straight into the queue.
    m_renderer.render(static_cast<Sound::Sample *>(out), from, frames);
}
