// The one-voice mixer: sounds land on their exact frame whatever the buffer sizes, cut each other
// off, and every sound is handed back once the mixer is done with it.
#include "audio/voicemixer.h"

#include <QTest>

#include <algorithm>
#include <set>

namespace {

// Feeds scripted play requests to a VoiceMixer, renders its output in buffers of a chosen size and
// compares each sample with an output computed separately. A test row gives requests and the
// stretches of sound they should produce; run() plays the requests and returns the samples with
// the tokens handed back, expectedOutput() builds the samples from the stretches, and
// firstDifference() reports where the two part. The same requests are repeated for several buffer
// sizes, since the result must not depend on them.
constexpr quint64 kEpoch = 7;

// Frame i of sound `id` holds id * 100000 + i + 1 in both channels: any misplaced frame shows.
Sound markedSound(int id, qint64 frames)
{
    // The second channel is negated, so swapped channels show as well. A float holds whole numbers
    // exactly up to 16777216, far above the values used here: frame 0 of sound 2 is 200001.
    Sound sound;
    for (qint64 i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(id * 100000 + i + 1);
        sound.samples.push_back(value);
        sound.samples.push_back(-value);
    }
    return sound;
}

struct Request
{
    int id = 0;
    qint64 length = 0;
    qint64 frame = 0;
    // Requests must be listed in rising order of this value, because run() only looks at the next
    // one. One that is not below the total frame count is never sent.
    qint64 sentAfter = 0; // frames already written when the request comes
    // False sends the request with kEpoch + 1, so its frame number does not belong to the stream
    // being rendered.
    bool sameEpoch = true;
    bool withdraw = false; // not a sound: withdraw those still waiting
};

struct Stretch
{
    int id = 0;
    qint64 from = 0; // output frames [from, to) hold the sound's frames from `offset` on
    qint64 to = 0;
    qint64 offset = 0;
};

using Requests = std::vector<Request>;
using Stretches = std::vector<Stretch>;

std::vector<float> expectedOutput(qint64 frames, const Stretches &stretches)
{
    // Frames outside the stretches stay silent, so a sound that runs on too long or starts early
    // is caught too. Stretches must lie within `frames`; nothing checks it here.
    std::vector<float> out(static_cast<std::size_t>(frames) * 2, 0.0f);
    for (const Stretch &s : stretches) {
        for (qint64 f = s.from; f < s.to; ++f) {
            const auto value = static_cast<float>(s.id * 100000 + s.offset + (f - s.from) + 1);
            out[static_cast<std::size_t>(f) * 2] = value;
            out[static_cast<std::size_t>(f) * 2 + 1] = -value;
        }
    }
    return out;
}

// Renders `frames` frames in buffers of `chunk` frames, sending each request once its frames are
// written; returns the output and the tokens handed back.
std::pair<std::vector<float>, std::multiset<quint64>> run(const Requests &requests, qint64 frames,
                                                          qint64 chunk)
{
    // The commands point into this vector, so it is filled completely before the first one is
    // sent, and it outlives the mixer declared after it.
    std::vector<Sound> sounds;
    sounds.reserve(requests.size());
    for (const Request &r : requests)
        sounds.push_back(markedSound(r.id, r.length));

    VoiceMixer mixer;
    mixer.reset(kEpoch);
    // Filled with a value no sound holds, so that a frame render() leaves unwritten differs from
    // silence.
    std::vector<float> out(static_cast<std::size_t>(frames) * 2, 1e9f);
    std::multiset<quint64> retired;
    std::size_t next = 0;
    qint64 written = 0;
    while (written < frames) {
        while (next < requests.size() && requests[next].sentAfter <= written) {
            const Request &r = requests[next];
            // The token is the request's position plus one, not the sound's id: with sounds sent
            // in the order 2, 1, sound 2 has token 1.
            PlayCommand command{&sounds[next], next + 1, r.sameEpoch ? kEpoch : kEpoch + 1, r.frame,
                                r.withdraw};
            // A withdrawal carries no sound and token 0, yet still uses up a position, so the
            // tokens of the sounds around it do not shift.
            if (r.withdraw)
                command = PlayCommand{nullptr, 0, 0, 0, true};
            // A handful of requests never fills the queue.
            if (!mixer.commands().push(command))
                qFatal("the command queue is full");
            ++next;
        }
        qint64 n = std::min(chunk, frames - written);
        // Stop at the next request's moment, as the audio thread would see it between buffers.
        if (next < requests.size())
            n = std::min(n, requests[next].sentAfter - written);
        mixer.render(out.data() + written * 2, n);
        written += n;
        while (const auto token = mixer.retired().pop())
            retired.insert(*token);
    }
    // Tokens that come out only at the reset are collected as well, so the result covers sounds
    // the mixer still held.
    mixer.reset(0);
    while (const auto token = mixer.retired().pop())
        retired.insert(*token);
    return {out, retired};
}

QString firstDifference(const std::vector<float> &actual, const std::vector<float> &expected)
{
    // Reads `expected` without checking its end, so it must be at least as long as `actual`.
    // Dividing the sample index by 2 below gives the frame.
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin());
    if (a == actual.end())
        return {};
    return QStringLiteral("frame %1: got %2, expected %3")
        .arg((a - actual.begin()) / 2)
        .arg(double(*a))
        .arg(double(*e));
}

const qint64 kChunks[] = {1, 7, 256, 4096};

} // namespace

class TestVoiceMixer : public QObject
{
    Q_OBJECT

private slots:
    void soundLandsOnItsFrame_data();
    void soundLandsOnItsFrame();
    void scheduling_data();
    void scheduling();
};

void TestVoiceMixer::soundLandsOnItsFrame_data()
{
    QTest::addColumn<qint64>("chunk");
    QTest::addColumn<qint64>("frame");
    for (const qint64 chunk : kChunks) {
        const auto row = [chunk](const char *what, qint64 frame) {
            QTest::addRow("buffers of %lld, %s", static_cast<long long>(chunk), what)
                << chunk << frame;
        };
        row("frame 0", 0);
        row("frame 1000", 1000);
        // With buffers of 256 these three rows start the sound at frames 768, 767 and 769, on both
        // sides of a buffer boundary.
        row("first frame of a buffer", chunk * 3);
        row("last frame of a buffer", chunk * 3 - 1);
        row("second frame of a buffer", chunk * 3 + 1);
    }
}

void TestVoiceMixer::soundLandsOnItsFrame()
{
    QFETCH(qint64, chunk);
    QFETCH(qint64, frame);
    const qint64 length = 300;
    // The 5000 frames of silence after the sound exceed the largest buffer, so at least one more
    // buffer is rendered after the one where the sound ends.
    const qint64 total = frame + length + 5000;
    const auto [out, retired] = run({{1, length, frame, 0}}, total, chunk);
    const QString difference =
        firstDifference(out, expectedOutput(total, {{1, frame, frame + length, 0}}));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(retired, (std::multiset<quint64>{1}));
}

void TestVoiceMixer::scheduling_data()
{
    QTest::addColumn<qint64>("chunk");
    QTest::addColumn<Requests>("requests");
    QTest::addColumn<Stretches>("expected");

    struct Scenario
    {
        const char *name;
        Requests requests;
        Stretches expected;
    };
    // Requests read id, length, frame, sentAfter; stretches read id, from, to, offset. In the late
    // row the sound was due at 100 but is sent after 500 frames, so it fills 500 to 600 from its
    // own first frame.
    const Scenario scenarios[] = {
        {"a sound plays to its end when no other comes", {{1, 100, 10, 0}}, {{1, 10, 110, 0}}},
        {"a new sound cuts the old one at its frame",
         {{1, 1000, 100, 0}, {2, 300, 400, 0}},
         {{1, 100, 400, 0}, {2, 400, 700, 0}}},
        {"two sounds in one buffer",
         {{1, 20, 10, 0}, {2, 20, 50, 0}},
         {{1, 10, 30, 0}, {2, 50, 70, 0}}},
        {"a late request plays at the next frame written",
         {{1, 100, 100, 500}},
         {{1, 500, 600, 0}}},
        {"a request of another epoch plays at the next frame written",
         {{1, 100, 1000, 300, false}},
         {{1, 300, 400, 0}}},
        {"a request sent while a sound plays cuts it on its frame",
         {{1, 1000, 0, 0}, {2, 50, 700, 600}},
         {{1, 0, 700, 0}, {2, 700, 750, 0}}},
        {"two requests for one frame: the later wins",
         {{1, 100, 200, 0}, {2, 100, 200, 0}},
         {{2, 200, 300, 0}}},
        {"withdrawn sounds never start, the one playing goes on",
         {{1, 1000, 0, 0}, {2, 100, 600, 0}, {3, 100, 800, 0}, {0, 0, 0, 300, true, true}},
         {{1, 0, 1000, 0}}},
        {"requests sent out of order play in frame order",
         {{2, 100, 500, 0}, {1, 1000, 200, 0}},
         {{1, 200, 500, 0}, {2, 500, 600, 0}}},
    };
    for (const Scenario &s : scenarios)
        for (const qint64 chunk : kChunks)
            QTest::addRow("%s, buffers of %lld", s.name, static_cast<long long>(chunk))
                << chunk << s.requests << s.expected;
}

void TestVoiceMixer::scheduling()
{
    QFETCH(qint64, chunk);
    QFETCH(Requests, requests);
    QFETCH(Stretches, expected);
    const qint64 total = 3000;
    const auto [out, retired] = run(requests, total, chunk);
    const QString difference = firstDifference(out, expectedOutput(total, expected));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Every sound comes back exactly once, played, cut or dropped.
    std::multiset<quint64> all;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (!requests[i].withdraw)
            all.insert(i + 1);
    }
    QCOMPARE(retired, all);
}

QTEST_APPLESS_MAIN(TestVoiceMixer)
#include "tst_voicemixer.moc"
