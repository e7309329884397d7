// The stream writer against a queue that stands for the server's: what it writes lands on its
// frames whatever the server takes, only what the server took counts as written, and a rewrite
// goes where each server needs it.
#include "audio/streamwriter.h"
#include "markedsound.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr qint64 kStart = 96'000;
constexpr qint64 kBytesPerFrame = ServerTraits::bytesPerFrame();

BeatSchedule running(qint64 periodFrames)
{
    BeatSchedule schedule;
    schedule.running = true;
    schedule.anchor = kStart;
    schedule.period = periodFrames;
    return schedule;
}

// The server's queue, byte for byte from the stream's start, where the writer put each write.
class FakeQueue final : public StreamQueue
{
public:
    void *beginWrite(std::size_t &bytes) override
    {
        bytes = std::min(bytes, room);
        if (bytes == 0)
            return nullptr;
        m_room.resize(bytes);
        return m_room.data();
    }
    void cancelWrite() override {}
    bool write(const void *data, std::size_t bytes, std::int64_t offset, bool absolute) override
    {
        if (refuse || bytes > budget)
            return false;
        budget -= bytes;
        const std::int64_t at = absolute ? offset : end + offset;
        if (at < 0)
            return false;
        if (contents.size() < static_cast<std::size_t>(at) + bytes)
            contents.resize(static_cast<std::size_t>(at) + bytes);
        std::memcpy(contents.data() + at, data, bytes);
        end = at + static_cast<std::int64_t>(bytes);
        return true;
    }
    std::optional<std::int64_t> writeIndex() const override { return index; }

    // Frame `frame` of the stream (its first frame plays timeline frame kStart).
    int frameAt(qint64 frame) const
    {
        int16_t value = 0;
        const auto at = static_cast<std::size_t>(frame * kBytesPerFrame);
        if (at + sizeof value <= contents.size())
            std::memcpy(&value, contents.data() + at, sizeof value);
        return value;
    }

    std::vector<char> contents;
    std::int64_t end = 0; // where the last write ended
    std::size_t room = std::numeric_limits<std::size_t>::max();
    std::size_t budget = std::numeric_limits<std::size_t>::max(); // what it takes before refusing
    bool refuse = false;
    std::optional<std::int64_t> index;

private:
    std::vector<char> m_room;
};

// What `schedule` sounds like over [from, from + frames), rendered in one go.
std::vector<Sound::Sample> reference(const BeatSchedule &schedule, const SoundSet &sounds,
                                     qint64 from, qint64 frames)
{
    ScheduleRenderer renderer;
    renderer.setSchedule(schedule, sounds);
    std::vector<Sound::Sample> out(static_cast<std::size_t>(frames));
    renderer.render(out.data(), from, frames);
    return out;
}

// The first timeline frame in [from, until) where the queue differs from `expected` (which starts
// at timeline frame `expectedFrom`), or -1.
// PulseAudio with a sink that takes back what it mixed, and PipeWire.
constexpr ServerTraits kRewindingSink{.onPipeWire = false, .sinkRewinds = true};
constexpr ServerTraits kPipeWire{.onPipeWire = true};

// A writer on a queue of ours, rendering marked clicks every 4800 frames from kStart; `others`
// is a second sound for the rewrites.
struct WriterRig
{
    explicit WriterRig(const ServerTraits &server = kRewindingSink)
    {
        timing.attach(nullptr, server);
        renderer.setSchedule(running(4800), clicks);
        writer.attach(&queue, timing);
        writer.startUnplaced(kStart);
        writer.place(0); // where guessed
    }

    const Sound click = markedSound(1, 1500);
    const Sound other = markedSound(2, 1500);
    const SoundSet clicks{&click, &click, &click, &click, &click};
    const SoundSet others{&other, &other, &other, &other, &other};
    ScheduleRenderer renderer;
    FakeQueue queue;
    StreamClock clock;
    ServerTiming timing{clock};
    StreamWriter writer{renderer};
};

qint64 firstMismatch(const FakeQueue &queue, const std::vector<Sound::Sample> &expected,
                     qint64 expectedFrom, qint64 from, qint64 until)
{
    for (qint64 frame = from; frame < until; ++frame) {
        if (queue.frameAt(frame - kStart) !=
            expected[static_cast<std::size_t>(frame - expectedFrom)])
            return frame;
    }
    return -1;
}

} // namespace

class TestStreamWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void streamCarries16BitMono();
    void onlyWhatTheServerTookCountsAsWritten();
    void refusedWriteCountsNothing();
    void unplacedStartIsSilentUntilPlaced();
    void pulseAudioRewriteSeeksBack();
    void pipeWireRewriteLandsAtItsPlaceAfterWhatIsTaken();
    void rewriteRefusedPartwayKeepsTheGrid_data();
    void rewriteRefusedPartwayKeepsTheGrid();
};

// The program's stream: a 16-bit sample a frame, the sounds' own samples.
void TestStreamWriter::streamCarries16BitMono()
{
    Sound sound;
    sound.samples = {16384, -8192, 32767, -32767, -32768};
    const SoundSet sounds{&sound, &sound, &sound, &sound, &sound};
    ScheduleRenderer renderer;
    renderer.setSchedule(running(4800), sounds);
    FakeQueue queue;
    StreamWriter writer{renderer};
    StreamClock clock;
    ServerTiming timing{clock};
    writer.attach(&queue, timing);
    writer.startUnplaced(kStart);
    writer.place(0);
    QCOMPARE(writer.bytesPerFrame(), 2);
    QCOMPARE(writer.fill(9600 * 2, kStart), 9600);
    QCOMPARE(queue.contents.size(), std::size_t{9600 * 2});
    std::vector<int16_t> samples(9600);
    std::memcpy(samples.data(), queue.contents.data(), queue.contents.size());
    const std::vector<int16_t> beat(samples.begin() + 4800, samples.begin() + 4806);
    QCOMPARE(beat, (std::vector<int16_t>{16384, -8192, 32767, -32767, -32768, 0}));
    QVERIFY(std::all_of(samples.begin(), samples.begin() + 4800, [](int16_t s) { return s == 0; }));
}

void TestStreamWriter::onlyWhatTheServerTookCountsAsWritten()
{
    WriterRig rig;
    FakeQueue &queue = rig.queue;
    StreamWriter &writer = rig.writer;
    queue.room = 1000 * kBytesPerFrame; // room for 1000 frames at a time
    qint64 total = 0;
    while (total < 48'000) {
        // The server takes 2500 frames, then refuses the piece that would go past them.
        queue.budget = 2500 * kBytesPerFrame;
        const qint64 done = writer.fill(48'000 * kBytesPerFrame, kStart + total);
        QCOMPARE(done, 2000);
        total += done;
        QCOMPARE(writer.written(), kStart + total);
    }
    const std::vector<Sound::Sample> expected = reference(running(4800), rig.clicks, kStart, total);
    QCOMPARE(firstMismatch(queue, expected, kStart, kStart, kStart + total), -1);
}

// A write the server refuses moves nothing on: the next one starts where the refused one would
// have, and what was rendered for it is rendered again, so every later click stays on its frame.
void TestStreamWriter::refusedWriteCountsNothing()
{
    WriterRig rig;
    FakeQueue &queue = rig.queue;
    StreamWriter &writer = rig.writer;
    queue.refuse = true;
    QCOMPARE(writer.fill(9600 * kBytesPerFrame, kStart), 0);
    QCOMPARE(writer.written(), kStart);
    queue.refuse = false;
    QCOMPARE(writer.fill(9600 * kBytesPerFrame, kStart), 9600);
    const std::vector<Sound::Sample> expected = reference(running(4800), rig.clicks, kStart, 9600);
    QCOMPARE(firstMismatch(queue, expected, kStart, kStart, kStart + 9600), -1);
}

// Before the server tells where a start landed, the writer writes silence; once it is told, a
// rewrite puts every click on its frame where the queue really plays.
void TestStreamWriter::unplacedStartIsSilentUntilPlaced()
{
    WriterRig rig;
    FakeQueue &queue = rig.queue;
    StreamWriter &writer = rig.writer;
    writer.startUnplaced(kStart + 24'000); // guessed half a second late
    QCOMPARE(writer.fill(24'000 * kBytesPerFrame, kStart), 24'000);
    QVERIFY(std::all_of(queue.contents.begin(), queue.contents.end(),
                        [](char byte) { return byte == 0; }));
    writer.place(-24'000);
    QVERIFY(writer.isPlaced());
    QCOMPARE(writer.written(), kStart + 24'000);
    QCOMPARE(writer.rewriteFrom(kStart, kStart), 24'000);
    const std::vector<Sound::Sample> expected =
        reference(running(4800), rig.clicks, kStart, 24'000);
    QCOMPARE(firstMismatch(queue, expected, kStart, kStart, kStart + 24'000), -1);
}

void TestStreamWriter::pulseAudioRewriteSeeksBack()
{
    WriterRig rig;
    FakeQueue &queue = rig.queue;
    StreamWriter &writer = rig.writer;
    QCOMPARE(writer.fill(24'000 * kBytesPerFrame, kStart), 24'000);

    // Another sound from a frame on: PulseAudio takes the rewrite wherever it lands.
    const qint64 from = kStart + 10'000;
    rig.renderer.setSchedule(running(4800), rig.others);
    QCOMPARE(writer.rewriteFrom(from, kStart), kStart + 24'000 - from);
    QCOMPARE(writer.written(), kStart + 24'000);
    const std::vector<Sound::Sample> before = reference(running(4800), rig.clicks, kStart, 24'000);
    const std::vector<Sound::Sample> after = reference(running(4800), rig.others, kStart, 24'000);
    QCOMPARE(firstMismatch(queue, before, kStart, kStart, from), -1);
    QCOMPARE(firstMismatch(queue, after, kStart, from, kStart + 24'000), -1);
}

void TestStreamWriter::pipeWireRewriteLandsAtItsPlaceAfterWhatIsTaken()
{
    WriterRig rig(kPipeWire);
    FakeQueue &queue = rig.queue;
    StreamWriter &writer = rig.writer;
    QCOMPARE(writer.fill(24'000 * kBytesPerFrame, kStart), 24'000);
    queue.index = queue.end; // the server knows where the queue ends

    // Asked from a frame the server has already taken: only past what it may have taken.
    const qint64 heard = kStart + 5000;
    const qint64 firstChangeable = writer.firstChangeable(heard);
    QCOMPARE(firstChangeable, heard + 30 * kFramesPerMs);
    rig.renderer.setSchedule(running(4800), rig.others);
    QCOMPARE(writer.rewriteFrom(heard, heard), kStart + 24'000 - firstChangeable);
    const std::vector<Sound::Sample> before = reference(running(4800), rig.clicks, kStart, 24'000);
    const std::vector<Sound::Sample> after = reference(running(4800), rig.others, kStart, 24'000);
    QCOMPARE(firstMismatch(queue, before, kStart, kStart, firstChangeable), -1);
    QCOMPARE(firstMismatch(queue, after, kStart, firstChangeable, kStart + 24'000), -1);
}

void TestStreamWriter::rewriteRefusedPartwayKeepsTheGrid_data()
{
    QTest::addColumn<bool>("onPipeWire");
    QTest::newRow("PulseAudio: a seek back") << false;
    QTest::newRow("PipeWire: at its place") << true;
}

// A rewrite the server stops taking partway leaves its queue ending where the last piece it took
// ended. What counts as written is that, so the next fill goes on from there on the grid: every
// click after the refusal lands on its own frame, none early, none lost.
void TestStreamWriter::rewriteRefusedPartwayKeepsTheGrid()
{
    QFETCH(bool, onPipeWire);
    WriterRig rig(onPipeWire ? kPipeWire : kRewindingSink);
    FakeQueue &queue = rig.queue;
    StreamWriter &writer = rig.writer;
    QCOMPARE(writer.fill(24'000 * kBytesPerFrame, kStart), 24'000);
    queue.index = queue.end;

    // The rewrite goes in pieces of 1000 frames; the server takes three, then refuses.
    const qint64 from = kStart + 10'000;
    queue.room = 1000 * kBytesPerFrame;
    queue.budget = 3500 * kBytesPerFrame;
    rig.renderer.setSchedule(running(4800), rig.others);
    QCOMPARE(writer.rewriteFrom(from, kStart), 3000);
    QCOMPARE(writer.written(), from + 3000);
    QCOMPARE(queue.end, (from + 3000 - kStart) * kBytesPerFrame);

    // The server takes again: the queue fills on from where it ends.
    queue.budget = std::numeric_limits<std::size_t>::max();
    queue.room = std::numeric_limits<std::size_t>::max();
    const qint64 refilled = writer.fill(48'000 * kBytesPerFrame, kStart);
    QVERIFY(refilled >= 24'000 - 13'000);
    const qint64 end = writer.written();
    const std::vector<Sound::Sample> before = reference(running(4800), rig.clicks, kStart, 24'000);
    const std::vector<Sound::Sample> after =
        reference(running(4800), rig.others, kStart, end - kStart);
    QCOMPARE(firstMismatch(queue, before, kStart, kStart, from), -1);
    QCOMPARE(firstMismatch(queue, after, kStart, from, end), -1);
}

QTEST_GUILESS_MAIN(TestStreamWriter)
#include "tst_streamwriter.moc"
