#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct pa_stream;

// The stream's queue on the server, as the writer uses it. An interface, so that a test can stand
// for a server that takes less than it is given.
class StreamQueue
{
public:
    virtual ~StreamQueue() = default;
    // Room for at most `bytes` (set to the room given); null when there is none.
    virtual void *beginWrite(std::size_t &bytes) = 0;
    virtual void cancelWrite() = 0;
    // Hands the room's first `bytes` to the server, placed `offset` bytes from where the last
    // write ended or, when `absolute`, from the stream's start. Whether it took them.
    virtual bool write(const void *data, std::size_t bytes, std::int64_t offset, bool absolute) = 0;
    // The stream's write index in bytes, as the server last told it, if it is known.
    virtual std::optional<std::int64_t> writeIndex() const = 0;
};

// The queue of a libpulse stream.
class PulseStreamQueue final : public StreamQueue
{
public:
    explicit PulseStreamQueue(pa_stream *stream)
        : m_stream(stream)
    {}
    void *beginWrite(std::size_t &bytes) override;
    void cancelWrite() override;
    bool write(const void *data, std::size_t bytes, std::int64_t offset, bool absolute) override;
    std::optional<std::int64_t> writeIndex() const override;

private:
    pa_stream *m_stream;
};
