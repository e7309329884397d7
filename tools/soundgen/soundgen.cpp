// Writes the metronome's five click sounds: B1.wav, the plain beat, and B2.wav … B5.wav, four
// accents that differ in pitch, timbre or rhythm. Each is synthesized here from decaying partials:
// 16-bit PCM mono at 48000 Hz, loudest at its very first sample (the beat's time is the onset),
// peaks at -1 dBFS, no DC, and a smooth fade to exact silence at its end.
//
// Usage: soundgen <output folder>

#include "metronome/beatengine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kPeak = 0.891250938; // -1 dBFS
constexpr double kFadeSeconds = 0.006;

// One decaying cosine. Cosines start at their peak, so the sum is loudest at sample 0.
struct Partial
{
    double frequency;
    double amplitude;
    double decaySeconds; // time constant of the exponential decay
};

struct Hit
{
    double atSeconds;
    double gain;
    std::vector<Partial> partials;
};

struct Click
{
    BeatSound sound; // its file is named by the program's rule
    double seconds;
    std::vector<Hit> hits;
};

std::vector<double> synthesize(const Click &click)
{
    const auto frames = static_cast<std::size_t>(click.seconds * kRate);
    std::vector<double> samples(frames, 0.0);
    for (const Hit &hit : click.hits) {
        const auto first = static_cast<std::size_t>(hit.atSeconds * kRate);
        for (std::size_t i = first; i < frames; ++i) {
            const double t = static_cast<double>(i - first) / kRate;
            for (const Partial &p : hit.partials)
                samples[i] += hit.gain * p.amplitude * std::exp(-t / p.decaySeconds) *
                              std::cos(2.0 * std::numbers::pi * p.frequency * t);
        }
    }
    // Remove what little DC the decays leave, spread like the sound's own envelope so that the
    // silence stays silent.
    double sum = 0.0;
    double weight = 0.0;
    for (double s : samples) {
        sum += s;
        weight += std::abs(s);
    }
    if (weight > 0.0)
        for (double &s : samples)
            s -= sum * std::abs(s) / weight;
    // Raised-cosine fade to exactly zero over the last few milliseconds.
    const auto fade = static_cast<std::size_t>(kFadeSeconds * kRate);
    for (std::size_t k = 0; k < fade && k < frames; ++k) {
        const double x = static_cast<double>(k) / static_cast<double>(fade - 1);
        samples[frames - 1 - k] *= 0.5 - 0.5 * std::cos(std::numbers::pi * x);
    }
    double peak = 0.0;
    for (double s : samples)
        peak = std::max(peak, std::abs(s));
    for (double &s : samples)
        s *= kPeak / peak;
    return samples;
}

void putLittleEndian(std::string &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xffu));
}

bool writeWave(const std::string &path, const std::vector<double> &samples)
{
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string file = "RIFF";
    putLittleEndian(file, 36 + dataBytes, 4);
    file += "WAVEfmt ";
    putLittleEndian(file, 16, 4);        // chunk size
    putLittleEndian(file, 1, 2);         // PCM
    putLittleEndian(file, 1, 2);         // mono
    putLittleEndian(file, kRate, 4);     // frames per second
    putLittleEndian(file, kRate * 2, 4); // bytes per second
    putLittleEndian(file, 2, 2);         // bytes per frame
    putLittleEndian(file, 16, 2);        // bits per sample
    file += "data";
    putLittleEndian(file, dataBytes, 4);
    for (double s : samples) {
        const auto value =
            static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32767.0));
        putLittleEndian(file, static_cast<std::uint16_t>(value), 2);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

std::vector<Click> clicks()
{
    return {
        // The plain beat: a short, dry wood-like tick.
        {BeatSound::Click,
         0.060,
         {{0.0, 1.0, {{1800, 1.0, 0.008}, {2950, 0.5, 0.005}, {900, 0.3, 0.012}}}}},
        // Accent 1: higher and brighter, rings a little longer.
        {BeatSound::Accent1, 0.090, {{0.0, 1.0, {{2600, 1.0, 0.020}, {5200, 0.35, 0.010}}}}},
        // Accent 2: a low, round tock.
        {BeatSound::Accent2,
         0.110,
         {{0.0, 1.0, {{620, 1.0, 0.030}, {1240, 0.45, 0.015}, {1860, 0.2, 0.008}}}}},
        // Accent 3: a double hit, the second softer.
        {BeatSound::Accent3,
         0.100,
         {{0.0, 1.0, {{1500, 1.0, 0.010}, {3000, 0.3, 0.006}}},
          {0.045, 0.7, {{1500, 1.0, 0.010}, {3000, 0.3, 0.006}}}}},
        // Accent 4: metallic, inharmonic partials like a small bell.
        {BeatSound::Accent4,
         0.140,
         {{0.0,
           1.0,
           {{2200, 1.0, 0.035}, {3170, 0.6, 0.025}, {4730, 0.4, 0.018}, {6110, 0.25, 0.012}}}}},
    };
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    for (const Click &click : clicks()) {
        const std::string path = folder + "/" + beatSoundFileName(click.sound).toStdString();
        if (!writeWave(path, synthesize(click))) {
            std::fprintf(stderr, "soundgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
