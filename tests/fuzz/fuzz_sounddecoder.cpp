// libFuzzer target for the sound decoder: the input is a sound file, decoded from memory
// (libsndfile, our channel mix and the resampling to kFrameRate), then written to disk and asked of
// a sound bank as the program does, which must give the same sound, or its default one for what
// does not decode.

#include "audio/soundbank.h"
#include "audio/sounddecoder.h"

#include <QCoreApplication>
#include <QFile>

#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The bank's default sound: four frames of our own, cheaper than the synthesized beep each run.
QString alertSound;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A file in memory, opened by its /proc path (a file system's journal would cost more than the
// decoding).
int memoryFile(const char *name)
{
    const int fd = memfd_create(name, 0);
    check(fd >= 0);
    return fd;
}

QString pathOf(int fd)
{
    return u"/proc/self/fd/%1"_s.arg(fd);
}

// The input as a file, written in place each run.
QString writeFile(QByteArrayView bytes)
{
    static const int fd = memoryFile("sound");
    check(ftruncate(fd, 0) == 0);
    check(pwrite(fd, bytes.data(), std::size_t(bytes.size()), 0) == bytes.size());
    return pathOf(fd);
}

// What libsndfile says of the file before we read it.
SF_INFO formatOf(const QString &path)
{
    SF_INFO format{};
    if (SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &format))
        sf_close(file);
    return format;
}

// What any sound the program plays must be: whole frames, not empty, at most kMaxSeconds long.
void checkPlayable(const Sound &sound)
{
    check(sound.samples.size() % Sound::kChannels == 0);
    check(sound.frameCount() > 0);
    check(sound.frameCount() <= qint64{SoundDecoder::kMaxSeconds} * kFrameRate);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_sounddecoder";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    checkPlayable(*SoundDecoder::synthesizedBeep());

    const int fd = memoryFile("alert");
    SF_INFO format{};
    format.samplerate = kFrameRate;
    format.channels = 1;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open_fd(fd, SFM_WRITE, &format, SF_FALSE);
    check(file != nullptr);
    const float beep[] = {0.5f, -0.5f, 0.25f, -0.25f};
    check(sf_writef_float(file, beep, 4) == 4);
    sf_close(file);
    alertSound = pathOf(fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::shared_ptr<const Sound> fromMemory = SoundDecoder::decodeData(bytes);
    const QString path = writeFile(bytes);

    if (fromMemory) {
        checkPlayable(*fromMemory);
        // At our own rate the frames are the file's: none is made up.
        const SF_INFO format = formatOf(path);
        if (format.samplerate == kFrameRate)
            check(format.frames <= 0 || fromMemory->frameCount() <= format.frames);
    }

    // What the program plays for that file: the same sound read from disk, else the default one.
    SoundBank bank(alertSound);
    const std::shared_ptr<const Sound> played = bank.sound(path);
    check(played != nullptr);
    if (fromMemory) {
        check(played->samples == fromMemory->samples);
    } else {
        check(played == bank.defaultSound());
        check(played->frameCount() == 4);
    }
    checkPlayable(*played);
    return 0;
}
