#include "sounddecoder.h"

#include <QFile>
#include <QFileInfo>

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace SoundDecoder {

namespace {

// The channel limit bounds the read buffer, at most 4096 * 64 floats; the lowest rate bounds how
// much resampling can enlarge a sound, the highest how many frames are read.
constexpr int kMaxChannels = 64;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

struct SndFileCloser
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

// Reads up to `maxFrames` frames as mono: the first two channels mixed (left and right, heard
// alike from both speakers once the server spreads the stream to them).
std::vector<float> readMono(SNDFILE *file, int channels, sf_count_t maxFrames)
{
    constexpr sf_count_t kChunkFrames = 4096;
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames * channels));
    std::vector<float> mono;
    sf_count_t total = 0;
    while (total < maxFrames) {
        const sf_count_t wanted = std::min(kChunkFrames, maxFrames - total);
        const sf_count_t got = sf_readf_float(file, chunk.data(), wanted);
        if (got <= 0)
            break;
        for (sf_count_t i = 0; i < got; ++i) {
            const float *frame = chunk.data() + i * channels;
            mono.push_back(channels > 1 ? (frame[0] + frame[1]) / 2 : frame[0]);
        }
        total += got;
    }
    return mono;
}

std::vector<float> resampled(const std::vector<float> &samples, int rate)
{
    const auto inFrames = static_cast<long>(samples.size() / Sound::kChannels);
    const double ratio = static_cast<double>(kFrameRate) / rate;
    const auto wantedFrames =
        static_cast<long>(std::llround(static_cast<double>(inFrames) * ratio));
    std::vector<float> out(static_cast<std::size_t>(wantedFrames + 64) * Sound::kChannels);
    SRC_DATA data{};
    data.data_in = samples.data();
    data.data_out = out.data();
    data.input_frames = inFrames;
    data.output_frames = static_cast<long>(out.size() / Sound::kChannels);
    data.src_ratio = ratio;
    data.end_of_input = 1;
    if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, Sound::kChannels) != 0)
        return {};
    // The converter may stop a few frames short; the sound keeps its length either way.
    out.resize(static_cast<std::size_t>(wantedFrames) * Sound::kChannels, 0.0f);
    return out;
}

// A file in memory, read by libsndfile through its virtual I/O.
struct MemoryFile
{
    QByteArrayView bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void *user)
{
    return static_cast<MemoryFile *>(user)->bytes.size();
}

// In 100 bytes, SEEK_END with -30 moves to 70, while -101 is refused and leaves the position
// alone. The range test compares against the limits instead of adding first, so the sum cannot
// overflow.
sf_count_t memorySeek(sf_count_t offset, int whence, void *user)
{
    auto *file = static_cast<MemoryFile *>(user);
    sf_count_t base = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = file->position;
        break;
    case SEEK_END:
        base = file->bytes.size();
        break;
    default:
        return -1;
    }
    // Like lseek: past the end is allowed (reads there give nothing), before the start is not.
    if (offset < -base || offset > std::numeric_limits<sf_count_t>::max() - base)
        return -1;
    file->position = base + offset;
    return file->position;
}

sf_count_t memoryRead(void *destination, sf_count_t count, void *user)
{
    auto *file = static_cast<MemoryFile *>(user);
    const sf_count_t size = file->bytes.size();
    // A seek may have left the position past the end; the remaining size would then be negative
    // and turn into a huge count for memcpy.
    if (count <= 0 || file->position >= size)
        return 0;
    const sf_count_t n = std::min(count, size - file->position);
    std::memcpy(destination, file->bytes.data() + file->position, static_cast<std::size_t>(n));
    file->position += n;
    return n;
}

// The virtual I/O table has a slot for writing, but the sound is only opened for reading.
sf_count_t memoryWrite(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t memoryTell(void *user)
{
    return static_cast<MemoryFile *>(user)->position;
}

// What both entry points share once libsndfile has opened the sound, whatever it reads from.
std::shared_ptr<const Sound> decodeOpened(SNDFILE *file, const SF_INFO &format)
{
    if (format.channels < 1 || format.channels > kMaxChannels || format.samplerate < kMinRate ||
        format.samplerate > kMaxRate)
        return nullptr;

    const sf_count_t maxFrames = static_cast<sf_count_t>(format.samplerate) * kMaxSeconds;
    std::vector<float> samples = readMono(file, format.channels, maxFrames);
    if (samples.empty())
        return nullptr;
    for (float &sample : samples) {
        if (!std::isfinite(sample))
            sample = 0.0f; // a float file may hold anything
        sample = std::clamp(sample, -1.0f, 1.0f);
    }
    if (format.samplerate != kFrameRate) {
        samples = resampled(samples, format.samplerate);
        if (samples.empty())
            return nullptr;
    }
    auto sound = std::make_shared<Sound>();
    sound->samples.resize(samples.size());
    std::transform(samples.begin(), samples.end(), sound->samples.begin(), Sound::sampleOf);
    return sound;
}

} // namespace

std::shared_ptr<const Sound> decodeFile(const QString &path)
{
    // Only regular files: opening a FIFO or a device named like a sound would hang or never end.
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return nullptr;

    // libsndfile expects a zeroed format when it opens a file for reading.
    SF_INFO format{};
    const SndFilePtr file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &format));
    if (!file)
        return nullptr;
    return decodeOpened(file.get(), format);
}

std::shared_ptr<const Sound> decodeData(QByteArrayView bytes)
{
    // Declared before the file handle and so destroyed after it: libsndfile holds a pointer to it
    // until the handle is closed.
    MemoryFile memory{bytes};
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO format{};
    const SndFilePtr file(sf_open_virtual(&io, SFM_READ, &format, &memory));
    if (!file)
        return nullptr;
    return decodeOpened(file.get(), format);
}

std::shared_ptr<const Sound> synthesizedBeep()
{
    constexpr double kFrequency = 880.0;
    constexpr double kSeconds = 0.15;
    constexpr double kFadeSeconds = 0.01;
    constexpr double kLevel = 0.5;
    const auto frames = static_cast<qint64>(kSeconds * kFrameRate);
    const auto fadeFrames = static_cast<qint64>(kFadeSeconds * kFrameRate);
    auto sound = std::make_shared<Sound>();
    sound->samples.reserve(static_cast<std::size_t>(frames) * Sound::kChannels);
    for (qint64 i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kFrameRate;
        // Short fades at both ends so the beep does not click.
        const double fade = std::min({1.0, static_cast<double>(i) / fadeFrames,
                                      static_cast<double>(frames - 1 - i) / fadeFrames});
        sound->samples.push_back(
            Sound::sampleOf(kLevel * fade * std::sin(2.0 * std::numbers::pi * kFrequency * t)));
    }
    return sound;
}

} // namespace SoundDecoder
