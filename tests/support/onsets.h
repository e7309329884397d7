#pragma once

// Reading a recording of the test sound server: where each click starts, how regular the clicks
// are, and which of the program's sounds each one is.

#include <QString>
#include <QtGlobal>

#include <map>
#include <vector>

namespace Onsets {

inline constexpr qint64 kFrameRate = 48000;
// Our sounds never fall silent this long inside themselves (a double hit pauses for less), and
// beats never come this close together.
inline constexpr qint64 kSilenceGap = kFrameRate / 20;

// The frames where a sound starts: the first sample at or above `threshold` after at least `gap`
// samples below a thousandth of it. A sound already playing when the recording starts is not
// counted, since its start was not heard.
std::vector<qint64> find(const std::vector<float> &samples, float threshold,
                         qint64 gap = kSilenceGap);
// The same with a threshold of `fraction` of the recording's peak: our sounds start at their
// peak, so even a much quieter click is found on its first sample. None in a silent recording.
std::vector<qint64> findRelative(const std::vector<float> &samples, float fraction = 0.02f);

float peak(const std::vector<float> &samples, qint64 from = 0, qint64 to = -1);

// The largest distance in frames between an interval of consecutive onsets and `period`;
// 0 with fewer than two onsets.
qint64 maxDeviation(const std::vector<qint64> &onsets, qint64 period);

// The onsets as "frame (+interval)" for failure messages.
QString describe(const std::vector<qint64> &onsets);

} // namespace Onsets

// The program's sounds, decoded from its WAV files, and which of them a recorded click is.
class ReferenceSounds
{
public:
    struct Match
    {
        QString name;      // empty when no sound was loaded
        double similarity; // normalized correlation, 1 for a perfect copy at any level
        double gain;       // the recorded level relative to the file's
    };

    // Decodes `path` (any format libsndfile reads, mixed down to mono) under its file name.
    bool load(const QString &path);
    qint64 length(const QString &name) const;

    // The best-matching sound for a click starting at `onset`, compared over the sound's length
    // but never past `end` (the next click) or the recording's end.
    Match identify(const std::vector<float> &recording, qint64 onset, qint64 end = -1) const;

private:
    Match compare(const QString &name, const std::vector<float> &sound,
                  const std::vector<float> &recording, qint64 onset, qint64 end) const;

    std::map<QString, std::vector<float>> m_sounds;
};
