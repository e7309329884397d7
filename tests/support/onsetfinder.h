#pragma once

// Where sounds start in a recording, in one pass over its samples in order, in parts of any size:
// the tests' recordings (tests/support/onsets.h) and the benchmarks' (bench/onsets.cpp, which
// bench/analyse.py runs) are read by this one rule. The standard library only, so that the
// benchmarks build it without Qt.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct OnsetRule
{
    // A sound starts at the first sample at least this loud (either sign) ...
    double threshold = 0.0;
    // ... that comes after at least `gap` samples in a row quieter than this.
    double quietBelow = 0.0;
    std::int64_t gap = 0;
    // Whether the recording's start counts as quiet: a sound already playing then is counted.
    bool quietAtStart = false;
};

class OnsetFinder
{
public:
    explicit OnsetFinder(const OnsetRule &rule)
        : m_rule(rule)
        , m_quiet(rule.quietAtStart ? rule.gap : 0)
    {}

    // Reads the next `count` samples; the onsets found among them are added to onsets().
    void feed(const float *samples, std::size_t count)
    {
        if (!(m_rule.threshold > 0.0)) {
            m_position += static_cast<std::int64_t>(count);
            return;
        }
        for (std::size_t i = 0; i < count; ++i, ++m_position) {
            const double level = std::fabs(static_cast<double>(samples[i]));
            if (level >= m_rule.threshold && m_quiet >= m_rule.gap)
                m_onsets.push_back(m_position);
            m_quiet = level < m_rule.quietBelow ? m_quiet + 1 : 0;
        }
    }

    const std::vector<std::int64_t> &onsets() const { return m_onsets; }

private:
    OnsetRule m_rule;
    std::int64_t m_quiet;
    std::int64_t m_position = 0;
    std::vector<std::int64_t> m_onsets;
};
