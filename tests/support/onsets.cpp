/*
 * Turns a recording into onset positions and tells which loaded sound each one matches. The free
 * functions work on mono samples and pass frame indices along: findRelative() takes its threshold
 * from peak() and hands over to find(), whose results maxDeviation() and describe() read as
 * intervals. The same indices serve as the `onset` and `end` of identify(), which scores every
 * sound that load() has stored and keeps the best. Sounds must therefore be loaded before anything
 * is identified.
 */
#include "onsets.h"

#include "onsetfinder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace Onsets {

std::vector<qint64> find(const std::vector<float> &samples, float threshold, qint64 gap)
{
    // The quiet count starts at zero, so a click within the first `gap` samples is not reported
    // either.
    OnsetFinder finder({threshold, threshold / 1000.0f, gap, false});
    finder.feed(samples.data(), samples.size());
    return {finder.onsets().begin(), finder.onsets().end()};
}

std::vector<qint64> findRelative(const std::vector<float> &samples, float fraction)
{
    // With a peak of 0.5 and a fraction of 0.02 the threshold is 0.01. Silence gives a threshold
    // of 0, for which OnsetFinder reports nothing.
    return find(samples, fraction * peak(samples));
}

float peak(const std::vector<float> &samples, qint64 from, qint64 to)
{
    const auto size = static_cast<qint64>(samples.size());
    // A negative `to` means the end of the samples; an empty range yields 0.
    to = to < 0 ? size : std::min(to, size);
    float result = 0.0f;
    for (qint64 i = std::max<qint64>(from, 0); i < to; ++i)
        result = std::max(result, std::abs(samples[static_cast<std::size_t>(i)]));
    return result;
}

qint64 maxDeviation(const std::vector<qint64> &onsets, qint64 period)
{
    qint64 worst = 0;
    // Early and late beats count alike: onsets 1000, 25000 and 49010 against a period of 24000
    // give 10.
    for (std::size_t i = 1; i < onsets.size(); ++i)
        worst = std::max(worst, std::abs(onsets[i] - onsets[i - 1] - period));
    return worst;
}

QString describe(const std::vector<qint64> &onsets)
{
    QStringList parts;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        QString part = QString::number(onsets[i]);
        if (i > 0)
            part += u" (+%1)"_s.arg(onsets[i] - onsets[i - 1]);
        parts.append(part);
    }
    return parts.isEmpty() ? u"no onsets"_s : parts.join(u", "_s);
}

} // namespace Onsets

bool ReferenceSounds::load(const QString &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (file == nullptr)
        return false;
    std::vector<float> mono;
    // A file of a minute or more is not decoded; `mono` then stays empty and the load fails after
    // the file is closed.
    if (info.channels > 0 && info.frames > 0 && info.frames < Onsets::kFrameRate * 60) {
        std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
        const sf_count_t read = sf_readf_float(file, frames.data(), info.frames);
        // Fewer frames may be decoded than the header announces, so only those read are kept.
        mono.resize(static_cast<std::size_t>(std::max<sf_count_t>(read, 0)));
        for (std::size_t f = 0; f < mono.size(); ++f) {
            float sum = 0.0f;
            for (int c = 0; c < info.channels; ++c)
                sum += frames[f * static_cast<std::size_t>(info.channels) +
                              static_cast<std::size_t>(c)];
            mono[f] = sum / static_cast<float>(info.channels);
        }
    }
    sf_close(file);
    if (mono.empty())
        return false;
    // A later file of the same name replaces the earlier sound, whatever its folder.
    m_sounds[QFileInfo(path).fileName()] = std::move(mono);
    return true;
}

qint64 ReferenceSounds::length(const QString &name) const
{
    const auto found = m_sounds.find(name);
    return found == m_sounds.end() ? 0 : static_cast<qint64>(found->second.size());
}

ReferenceSounds::Match ReferenceSounds::identify(const std::vector<float> &recording, qint64 onset,
                                                 qint64 end) const
{
    // Lies below any correlation, so even a sound scoring 0 or less replaces it.
    Match best{{}, -2.0, 0.0};
    for (const auto &[name, sound] : m_sounds) {
        const Match match = compare(name, sound, recording, onset, end);
        if (match.similarity > best.similarity)
            best = match;
    }
    return best;
}

ReferenceSounds::Match ReferenceSounds::compare(const QString &name,
                                                const std::vector<float> &sound,
                                                const std::vector<float> &recording, qint64 onset,
                                                qint64 end) const
{
    const auto recorded = static_cast<qint64>(recording.size());
    end = end < 0 ? recorded : std::min(end, recorded);
    // Zero or negative when `onset` is at or past the end; both loops are then skipped. `onset`
    // itself must not be negative, since it indexes the recording.
    const qint64 length = std::min(static_cast<qint64>(sound.size()), end - onset);
    double cross = 0.0, recordedEnergy = 0.0, soundEnergy = 0.0;
    for (qint64 i = 0; i < length; ++i) {
        const double r = recording[static_cast<std::size_t>(onset + i)];
        const double s = sound[static_cast<std::size_t>(i)];
        cross += r * s;
        recordedEnergy += r * r;
        soundEnergy += s * s;
    }
    // Whatever the recording holds after the sound's end, up to the next click, counts against
    // the match: a longer sound cut short must not pass for a shorter one.
    for (qint64 i = onset + length; i < std::min(end, onset + 4 * length); ++i)
        recordedEnergy += double{recording[static_cast<std::size_t>(i)]} *
                          double{recording[static_cast<std::size_t>(i)]};
    if (length <= 0 || recordedEnergy <= 0.0 || soundEnergy <= 0.0)
        return {name, 0.0, 0.0};
    // Samples 1, 1 recorded as 0.5, 0.5 give cross 1 and energies 0.5 and 2: similarity 1, gain
    // 0.5.
    return {name, cross / std::sqrt(recordedEnergy * soundEnergy), cross / soundEnergy};
}
