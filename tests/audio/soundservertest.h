#pragma once

// Helpers for the tests that run the sound layer beside the private sound server of
// tests/support/soundserver.sh.

#include "../support/liverecording.h"
#include "../support/onsets.h"
#include "../support/testsoundserver.h"
#include "audio/desktopsound.h"
#include "metronome/beattimer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <chrono>
#include <limits>
#include <memory>
#include <thread>

namespace SoundServerTest {

// Stops the recording and gives everything it holds.
inline std::vector<float> stopAndTake(LiveRecording &recording)
{
    recording.stop();
    return recording.samples();
}

// Where our test clicks start: they start at their loudest and fade to silence.
inline std::vector<qint64> clickOnsets(const std::vector<float> &samples)
{
    return Onsets::find(samples, 0.05f, 200);
}

// A click whose first frame is at `level`, fading to silence: its onset tells which it is.
inline std::shared_ptr<const Sound> testClick(float level = 0.4f, qint64 frames = 480)
{
    auto sound = std::make_shared<Sound>();
    for (qint64 i = 0; i < frames; ++i) {
        const float value = level * static_cast<float>(frames - i) / static_cast<float>(frames);
        sound->samples.push_back(Sound::sampleOf(value));
    }
    return sound;
}

// Who the tests' streams play as.
inline const SoundIdentity kTestIdentity{"metronome", "metronome", "metronome", "Métronome"};

inline constexpr float kClickLevel = 0.4f;
inline constexpr float kAccentLevel = 0.8f;

// Writes `sound` as a 16-bit mono WAV file at 48 kHz.
inline bool writeSoundFile(const QString &path, const Sound &sound)
{
    SF_INFO info{};
    info.samplerate = kFrameRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const auto frames = static_cast<sf_count_t>(sound.samples.size());
    const bool written = sf_write_short(file, sound.samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

// Writes the tests' sounds as the beat's files in `folder`, where the sound layer reads them when
// it is the current directory: the click as B1.wav and one accent for every style as B2.wav to
// B5.wav, 16-bit mono at 48 kHz.
inline bool writeBeatFiles(const QString &folder)
{
    for (int i = 0; i < kBeatSoundCount; ++i) {
        if (!writeSoundFile(folder + u'/' + beatSoundFileName(BeatSound(i)),
                            *testClick(i == 0 ? kClickLevel : kAccentLevel)))
            return false;
    }
    return true;
}

// For a test case's initTestCase(): the test server is there, and the beat's files are written
// in `folder`, the current directory from now on.
inline void useBeatFilesIn(const QTemporaryDir &folder)
{
    QVERIFY2(TestSoundServer::isThere(), "run through tests/support/soundserver.sh");
    QVERIFY(writeBeatFiles(folder.path()));
    QVERIFY(QDir::setCurrent(folder.path()));
}

// The sound layer the program uses, on an engine the test keeps hold of: to see the stream's
// state and to hold the sound thread back as a very busy machine would.
struct Layer
{
    std::shared_ptr<SoundEngine> engine = std::make_shared<SoundEngine>();
    DesktopSound sound{engine};

    void start(const SoundIdentity &identity) { sound.start(identity); }
    qint64 now() const { return sound.clock().now(); }
    qint64 commitLead() const { return sound.commitLead(); }
    void setVolume(quint16 level) { sound.setVolume(level); }
    SoundEngine::Status status() const { return engine->status(); }
};

// Waits, the event loop running as the window's does, until the timeline reaches `frame`.
inline void waitUntil(const Layer &output, qint64 frame)
{
    QElapsedTimer guard;
    guard.start();
    while (output.now() < frame && guard.elapsed() < 30000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

inline void waitFrames(const Layer &output, qint64 frames)
{
    waitUntil(output, output.now() + frames);
}

// A reading of the timeline with the CPU's steady clock beside it, read again until this thread
// was not held up in between: two such readings compare the clocks without a pause of the
// scheduler's in the difference.
struct TimedReading
{
    qint64 frame = 0;
    qint64 cpuNs = 0;
};

inline TimedReading timedReading(const Layer &output)
{
    const auto cpuNs = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    constexpr qint64 kTogetherNs = 500'000;
    for (;;) {
        const qint64 before = cpuNs();
        const qint64 frame = output.now();
        const qint64 after = cpuNs();
        if (after - before <= kTogetherNs)
            return {frame, before + (after - before) / 2};
    }
}

// The frame of the timeline at which `recording` started: the timeline less what the recording
// holds, at the moment that is least, as a block has just arrived (the recorder writes in blocks,
// and a thread held up between the two readings only makes the difference larger). Sampled over
// a tenth of a second.
inline qint64 recordingStartFrame(const Layer &output, const LiveRecording &recording)
{
    qint64 least = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 100; ++i) {
        const qint64 held = recording.frames();
        least = std::min(least, output.now() - held);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return least;
}

// The beat as the window drives it: the program's beat timer on the layer, set to a period and an
// accent, started and stopped as the Start/Stop button does.
class Beats
{
public:
    Beats(Layer &output, int periodMs, AccentSettings accent = {1, 4, false})
        : m_timer(output.sound)
    {
        m_timer.setInterval(periodMs);
        m_timer.setAccent(accent);
    }

    // Returns the timeline frame of the first beat, as planned.
    qint64 start()
    {
        m_timer.setEnabled(true);
        return *m_timer.plan().nextDue();
    }
    void stop()
    {
        m_timer.resetCycle();
        m_timer.setEnabled(false);
    }
    void setAccent(const AccentSettings &accent) { m_timer.setAccent(accent); }
    // Due time of beat k (1: the first) of the current run, as the plan has it.
    qint64 due(qint64 k) const
    {
        const BeatSchedule &schedule = plan().schedule();
        return schedule.anchor + k * schedule.period;
    }
    // The plan, following what the output made of the changes as far as it has said.
    const BeatPlan &plan() const { return m_timer.plan(); }

private:
    BeatTimer m_timer;
};

// Whether the beat plays on at its period over the next second (at least three clicks); then it
// is stopped.
inline bool playsOnAtItsPeriod(Layer &output, Beats &beats)
{
    LiveRecording recorder;
    if (!recorder.start())
        return false;
    waitFrames(output, kFrameRate);
    beats.stop();
    waitFrames(output, kFrameRate / 10);
    const std::vector<qint64> onsets = clickOnsets(stopAndTake(recorder));
    const qint64 period = beats.plan().schedule().period;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        if (std::abs(onsets[i] - onsets[i - 1] - period) > 1)
            return false;
    }
    return onsets.size() >= 3;
}

} // namespace SoundServerTest
