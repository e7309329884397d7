// soundseeds: writes the seed corpus of fuzz_sounddecoder, short clicks in every container and
// sample format libsndfile writes here, at the rates at and just past the decoder's limits.
//
// Usage: soundseeds <output folder>   (tests/fuzz/make-seeds.sh runs it)

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

// One row of the table in main. format is a libsndfile code that joins a container and a sample
// format with a bitwise or, rate is in Hz, and frames counts one sample per channel: 4 channels
// and 100 frames make 400 floats.
struct Seed
{
    const char *name;
    int format;
    int rate;
    int channels;
    int frames;
};

// A decaying 1 kHz cosine, loudest at its first frame; each further channel at a lower level and
// inverted, so that a decoder mixing or swapping channels gives different samples.
std::vector<float> click(int rate, int channels, int frames)
{
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        // Time in seconds, so the click sounds the same at any rate. At 8000 Hz frame 8 is t =
        // 0.001 s, one full period of the cosine, where the value is 0.8 * exp(-0.25), about 0.62.
        const double t = static_cast<double>(i) / rate;
        const double value =
            0.8 * std::exp(-t / 0.004) * std::cos(2.0 * std::numbers::pi * 1000.0 * t);
        // Interleaved, as sf_writef_float expects: all channels of one frame, then the next frame.
        // With four channels the first frame is 0.8, -0.4, 0.267, -0.2.
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<float>(c % 2 == 0 ? value : -value) / (1 + c));
    }
    return samples;
}

// Writes one seed and returns false when the file cannot be opened or comes out short. A format
// that libsndfile rejects counts as success, so that main goes on with the other seeds.
bool write(const std::string &path, const Seed &seed)
{
    SF_INFO info{};
    info.samplerate = seed.rate;
    info.channels = seed.channels;
    info.format = seed.format;
    // Asked before sf_open, so that a rejected combination leaves no file behind and is told apart
    // from a path that cannot be written.
    if (!sf_format_check(&info)) {
        std::fprintf(stderr, "soundseeds: %s: not a format this libsndfile writes, skipped\n",
                     seed.name);
        return true;
    }
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // A failed open gives no handle to ask, so the null handle is used: libsndfile then
        // reports its last global error.
        std::fprintf(stderr, "soundseeds: %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const std::vector<float> samples = click(seed.rate, seed.channels, seed.frames);
    // Counts frames, not floats: a stereo seed of 200 frames passes 400 floats and must return
    // 200. libsndfile scales floats between -1 and 1 to the range of an integer format.
    const sf_count_t written = sf_writef_float(file, samples.data(), seed.frames);
    // Closing completes the header and flushes what a block encoder still holds.
    sf_close(file);
    return written == seed.frames;
}

} // namespace

int main(int argc, char **argv)
{
    // Exit code 2 means wrong usage, 1 a seed that could not be written, 0 that each seed was
    // written or skipped.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const int wav = SF_FORMAT_WAV;
    // The name is only the file's name: the container comes from the format field, whatever the
    // extension says. No seed lasts longer than about a tenth of a second.
    const Seed seeds[] = {
        // WAV: every sample format, mono and stereo, several rates.
        {"wav-u8-mono-8000.wav", wav | SF_FORMAT_PCM_U8, 8000, 1, 200},
        {"wav-16-stereo-44100.wav", wav | SF_FORMAT_PCM_16, 44100, 2, 200},
        {"wav-24-mono-96000.wav", wav | SF_FORMAT_PCM_24, 96000, 1, 300},
        {"wav-32-stereo-22050.wav", wav | SF_FORMAT_PCM_32, 22050, 2, 150},
        {"wav-float-mono-48000.wav", wav | SF_FORMAT_FLOAT, 48000, 1, 200},
        {"wav-double-stereo-32000.wav", wav | SF_FORMAT_DOUBLE, 32000, 2, 100},
        {"wav-ulaw-mono-8000.wav", wav | SF_FORMAT_ULAW, 8000, 1, 200},
        {"wav-alaw-stereo-16000.wav", wav | SF_FORMAT_ALAW, 16000, 2, 200},
        {"wav-ima-adpcm-mono-16000.wav", wav | SF_FORMAT_IMA_ADPCM, 16000, 1, 1000},
        {"wav-ms-adpcm-stereo-11025.wav", wav | SF_FORMAT_MS_ADPCM, 11025, 2, 600},
        {"wav-gsm-mono-8000.wav", wav | SF_FORMAT_GSM610, 8000, 1, 320},
        {"wavex-16-4ch-48000.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, 4, 100},
        // The decoder's limits on rate and channels, and just past them.
        {"wav-16-mono-1000.wav", wav | SF_FORMAT_PCM_16, 1000, 1, 100},
        {"wav-16-mono-768000.wav", wav | SF_FORMAT_PCM_16, 768000, 1, 800},
        {"wav-16-mono-999.wav", wav | SF_FORMAT_PCM_16, 999, 1, 100},
        {"wav-16-mono-768001.wav", wav | SF_FORMAT_PCM_16, 768001, 1, 100},
        {"wavex-16-64ch-48000.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, 64, 10},
        {"wavex-16-65ch-48000.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, 65, 10},
        // Other containers.
        {"aiff-16-stereo-44100.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 200},
        {"aiff-24-mono-48000.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 1, 200},
        {"aifc-float-mono-22050.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 22050, 1, 200},
        {"au-16-mono-8000.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1, 200},
        {"caf-16-stereo-48000.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 48000, 2, 200},
        {"caf-alac-mono-44100.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 44100, 1, 400},
        {"w64-16-mono-44100.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 44100, 1, 200},
        {"rf64-24-stereo-48000.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 48000, 2, 100},
        {"voc-u8-mono-11025.voc", SF_FORMAT_VOC | SF_FORMAT_PCM_U8, 11025, 1, 200},
        {"nist-16-mono-16000.nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16, 16000, 1, 200},
        {"ircam-float-mono-44100.sf", SF_FORMAT_IRCAM | SF_FORMAT_FLOAT, 44100, 1, 100},
        {"mat5-double-mono-8000.mat", SF_FORMAT_MAT5 | SF_FORMAT_DOUBLE, 8000, 1, 100},
        {"paf-24-mono-48000.paf", SF_FORMAT_PAF | SF_FORMAT_PCM_24, 48000, 1, 100},
        {"svx-8-mono-8000.8svx", SF_FORMAT_SVX | SF_FORMAT_PCM_S8, 8000, 1, 200},
        {"xi-dpcm-mono-44100.xi", SF_FORMAT_XI | SF_FORMAT_DPCM_16, 44100, 1, 200},
        // Compressed: the decoders libsndfile links.
        {"flac-16-mono-48000.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, 400},
        {"flac-24-stereo-96000.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 2, 300},
        {"ogg-vorbis-mono-44100.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1, 500},
        {"ogg-opus-mono-48000.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1, 960},
        {"mp3-mono-44100.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1, 1152},
    };
    const std::string folder = argv[1];
    for (const Seed &seed : seeds) {
        // The folder must exist already, because sf_open creates no directories. The first failure
        // ends the run and leaves the seeds written so far.
        if (!write(folder + "/" + seed.name, seed))
            return 1;
    }
    return 0;
}
