// What a beat schedule sounds like: every sound on its beat's exact frame whatever the buffer
// sizes, cut off by the next, a stopped beat ringing out; and where two schedules start to differ.
#include "audio/schedulerenderer.h"
#include "markedsound.h"

#include <QTest>

namespace {

constexpr qint64 kPeriod = 20 * kFramesPerMs;
constexpr qint64 kAnchor = 50'000;

// The click lasts longer than a period (cut off by the next beat); the accents are short.
struct Sounds
{
    Sound click = markedSound(1, 1500);
    Sound accent = markedSound(2, 300);
    Sound otherClick = markedSound(3, 1500);
    SoundSet set{&click, &accent, &accent, &accent, &accent};
};

// A schedule running from kAnchor: beat k at kAnchor + k × kPeriod, N = 3 with accents.
BeatSchedule running(AccentSettings accent = {1, 3, true})
{
    BeatSchedule schedule;
    schedule.running = true;
    schedule.anchor = kAnchor;
    schedule.period = kPeriod;
    schedule.accent = accent;
    return schedule;
}

// What frame f should hold: the sound of the last beat at or before it, from that beat on.
int expectedAt(qint64 frame, const std::vector<std::pair<qint64, int>> &beats,
               const std::vector<qint64> &lengths)
{
    int value = 0;
    for (const auto &[start, id] : beats) {
        if (start > frame)
            break;
        const qint64 offset = frame - start;
        value = offset < lengths[static_cast<std::size_t>(id)]
                    ? static_cast<int>(id * 4000 + offset + 1)
                    : 0;
    }
    return value;
}

} // namespace

class TestScheduleRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void soundsLandOnTheirFrames_data();
    void soundsLandOnTheirFrames();
    void stoppedBeatRingsOut();
    void firstDifference_data();
    void firstDifference();
    void heldClickPlaysOnAsItBegan();
};

void TestScheduleRenderer::soundsLandOnTheirFrames_data()
{
    QTest::addColumn<qint64>("chunk");
    QTest::newRow("one frame at a time") << qint64{1};
    QTest::newRow("odd buffers") << qint64{333};
    QTest::newRow("buffers longer than a period") << qint64{4096};
}

void TestScheduleRenderer::soundsLandOnTheirFrames()
{
    QFETCH(qint64, chunk);
    Sounds sounds;
    ScheduleRenderer renderer;
    renderer.setSchedule(running(), sounds.set);
    const qint64 from = kAnchor + 10; // before the first beat
    const qint64 frames = 7 * kPeriod;
    std::vector<Sound::Sample> out(static_cast<std::size_t>(frames));
    for (qint64 done = 0; done < frames; done += chunk)
        renderer.render(out.data() + done, from + done, std::min(chunk, frames - done));

    // Beats 1, 2 click, 3 accent, 4, 5 click, 6 accent, 7 click.
    std::vector<std::pair<qint64, int>> beats;
    for (int k = 1; k <= 7; ++k)
        beats.emplace_back(kAnchor + k * kPeriod, k % 3 == 0 ? 2 : 1);
    for (qint64 i = 0; i < frames; ++i) {
        const int expected = expectedAt(from + i, beats, {0, 1500, 300});
        if (out[static_cast<std::size_t>(i)] != expected)
            QFAIL(qPrintable(QStringLiteral("frame %1: %2, expected %3")
                                 .arg(from + i)
                                 .arg(out[static_cast<std::size_t>(i)])
                                 .arg(expected)));
    }
    QCOMPARE(renderer.silentFrom(), ScheduleRenderer::kNever);
}

void TestScheduleRenderer::stoppedBeatRingsOut()
{
    Sounds sounds;
    BeatSchedule stopped;
    stopped.lastBeat = CountedBeat{1, kAnchor, {BeatSound::Click, BeatEngine::kIndicatorOddBeat}};
    ScheduleRenderer renderer;
    renderer.setSchedule(stopped, sounds.set);
    // From the middle of the sound: it plays to its end, then silence for good.
    std::vector<Sound::Sample> out(4000);
    renderer.render(out.data(), kAnchor + 500, 4000);
    QCOMPARE(out[0], 4000 + 501);
    QCOMPARE(out[999], 4000 + 1500);
    QCOMPARE(out[1000], 0);
    QCOMPARE(out.back(), 0);
    QCOMPARE(renderer.silentFrom(), kAnchor + 1500);
}

void TestScheduleRenderer::firstDifference_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("expected");
    // The beats run from kAnchor; the change is looked at from `from` up to the 9th beat.
    QTest::newRow("nothing changed") << 0 << kAnchor + 5 * kPeriod / 2 << ScheduleRenderer::kNever;
    QTest::newRow("stopped: the next beat")
        << 1 << kAnchor + 5 * kPeriod / 2 << kAnchor + 3 * kPeriod;
    QTest::newRow("stopped at a click still ringing: a beat that would cut it")
        << 1 << kAnchor + 2 * kPeriod + 200 << kAnchor + 3 * kPeriod;
    QTest::newRow("new period from the change: the next old beat")
        << 2 << kAnchor + 5 * kPeriod / 2 << kAnchor + 3 * kPeriod;
    QTest::newRow("new style: the next accent only")
        << 3 << kAnchor + 7 * kPeriod / 2 << kAnchor + 6 * kPeriod;
    QTest::newRow("click replaced while one rings: at once")
        << 4 << kAnchor + 2 * kPeriod + 200 << kAnchor + 2 * kPeriod + 200;
    QTest::newRow("click replaced after it rang out: the next click")
        << 4 << kAnchor + 3 * kPeriod + 400 << kAnchor + 4 * kPeriod;
    QTest::newRow("click replaced while one rings, which is held: the next click")
        << 5 << kAnchor + 2 * kPeriod + 200 << kAnchor + 4 * kPeriod; // the 3rd is an accent
}

void TestScheduleRenderer::firstDifference()
{
    QFETCH(int, change);
    QFETCH(qint64, from);
    QFETCH(qint64, expected);
    Sounds sounds;
    ScheduleRenderer renderer;
    renderer.setSchedule(running(), sounds.set);

    // The new schedule as the plan makes it at `from`: the beats due by then counted.
    BeatPlan plan;
    plan.setInterval(kAnchor, kPeriod / kFramesPerMs);
    plan.setAccent(kAnchor, {1, 3, true});
    plan.setRunning(kAnchor, true);
    QCOMPARE(plan.schedule().period, kPeriod);
    SoundSet set = sounds.set;
    switch (change) {
    case 1:
        plan.setRunning(from, false);
        break;
    case 2:
        plan.setInterval(from, 2 * kPeriod / kFramesPerMs);
        break;
    case 3:
        plan.setAccent(from, {2, 3, true});
        set[2] = &sounds.otherClick; // style 2's accent sounds otherwise
        break;
    case 4:
    case 5:
        plan.countDue(from);
        set[0] = &sounds.otherClick;
        break;
    default:
        plan.countDue(from);
        break;
    }
    renderer.noteHeard(from);
    const std::optional<ScheduleRenderer::Voice> held =
        change == 5 ? renderer.voiceAt(from) : std::nullopt;
    QCOMPARE(renderer.firstDifference(plan.schedule(), set, from, kAnchor + 9 * kPeriod, held),
             expected);
}

// A new click sound while a click rings: the one ringing plays on to its end as it began, the
// next starts with the new sound.
void TestScheduleRenderer::heldClickPlaysOnAsItBegan()
{
    Sounds sounds;
    ScheduleRenderer renderer;
    renderer.setSchedule(running({1, 3, false}), sounds.set);
    const qint64 from = kAnchor + 2 * kPeriod + 200;
    renderer.noteHeard(from);
    const std::optional<ScheduleRenderer::Voice> held = renderer.voiceAt(from);
    QVERIFY(held);
    QCOMPARE(held->start, kAnchor + 2 * kPeriod);
    QCOMPARE(held->sound, &sounds.click);
    SoundSet set = sounds.set;
    set[0] = &sounds.otherClick;
    renderer.setSchedule(running({1, 3, false}), set, held);
    std::vector<Sound::Sample> out(static_cast<std::size_t>(kPeriod));
    renderer.render(out.data(), from, kPeriod);
    const qint64 next = kAnchor + 3 * kPeriod - from;
    QCOMPARE(out[0], 4000 + 201);                                      // the old click, on
    QCOMPARE(out[static_cast<std::size_t>(next - 1)], 4000 + kPeriod); // to the next beat
    QCOMPARE(out[static_cast<std::size_t>(next)], 3 * 4000 + 1);       // which is the new one
    renderer.release();
    std::vector<Sound::Sample> again(1);
    renderer.restart();
    renderer.render(again.data(), from, 1);
    QCOMPARE(again[0], 3 * 4000 + 201); // released: the new sound for every beat
}

QTEST_APPLESS_MAIN(TestScheduleRenderer)
#include "tst_schedulerenderer.moc"
