#pragma once

#include "audio/schedulerenderer.h"
#include "audio/servertiming.h"
#include "audio/streamqueue.h"

#include <pulse/def.h>

#include <cstdint>
#include <optional>
#include <vector>

struct pa_stream;

// Writes the beat's sound into the stream's queue, about two seconds ahead of what is heard, and
// rewrites the part not heard yet when the schedule changes, each server its own way. Every call
// says how many frames it actually wrote, and only those count as written. Runs on libpulse's
// thread: no lock, no allocation, no file, no log.
class StreamWriter
{
public:
    explicit StreamWriter(ScheduleRenderer &renderer);

    // Writes into `queue`, as far back as `timing` says the server can still change it.
    void attach(StreamQueue *queue, const ServerTiming &timing);
    void detach();
    static constexpr int bytesPerFrame() { return ServerTraits::bytesPerFrame(); }

    // The timeline frame of the next frame to write.
    qint64 written() const { return m_written; }
    // The next frame written lands about on timeline frame `guess`, as far as can be told before
    // the server has played any of it. Silence is written until place() says where it landed, so
    // that a guess that is off is never heard.
    void startUnplaced(qint64 guess)
    {
        m_written = guess;
        m_placed = false;
    }
    // What was written since startUnplaced() lands `frames` later than guessed. It was silence:
    // the caller rewrites it.
    void place(qint64 frames)
    {
        m_written += frames;
        m_placed = true;
    }
    bool isPlaced() const { return m_placed; }

    // The server asks for `bytes`: writes what it asks, never much more than the queue ahead of
    // `heard`. Returns the frames written.
    qint64 fill(std::size_t bytes, qint64 heard);
    // The first frame a rewrite can still change while `heard` is being heard.
    qint64 firstChangeable(qint64 heard) const;
    // Rewrites what is queued from timeline frame `frame` on, as far as the server can still
    // change it (`heard` is the frame being heard). Returns the frames rewritten.
    qint64 rewriteFrom(qint64 frame, qint64 heard);

private:
    // Where written frames go: after those written last, `at` frames back from there, or at the
    // stream's frame `at`.
    enum class Placement
    {
        After,
        Back,
        At
    };
    qint64 write(qint64 from, qint64 frames, Placement placement, qint64 at = 0);
    void render(void *out, qint64 from, qint64 frames);

    ScheduleRenderer &m_renderer;
    StreamQueue *m_queue = nullptr;
    const ServerTiming *m_timing = nullptr;
    qint64 m_written = 0;
    bool m_placed = true;
};
