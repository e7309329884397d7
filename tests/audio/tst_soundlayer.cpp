// The sound layer against a real PulseAudio daemon (tests/support/soundserver.sh), driven by the
// beat timer as the window drives it: what the server plays is recorded from its null sink's
// monitor.
#include "../support/externalprogram.h"
#include "../support/holdingproxy.h"
#include "../support/testkit.h"
#include "audio/eventsounds.h"
#include "soundservertest.h"

#include <sndfile.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace SoundServerTest;

namespace {
// How `pactl list sink-inputs` names the stream of an output made here.
const QString kOurStream = u"application.name = \"metronome\""_s;
} // namespace

namespace {

// The onsets recorded, each with its level: a click or an accent. The first is a click; the
// server may mix the stereo stream down to the recorder's mono at another gain.
struct Heard
{
    std::vector<qint64> onsets;
    std::vector<float> levels;

    bool isAccent(std::size_t i) const
    {
        return levels[i] > levels[0] * (kClickLevel + kAccentLevel) / 2 / kClickLevel;
    }
    QString describe() const
    {
        QStringList parts;
        for (std::size_t i = 0; i < onsets.size(); ++i)
            parts << u"%1%2"_s.arg(onsets[i]).arg(isAccent(i) ? u"A"_s : u""_s);
        return parts.join(u' ');
    }
};

Heard listen(const std::vector<float> &samples)
{
    Heard heard;
    heard.onsets = clickOnsets(samples);
    for (const qint64 onset : heard.onsets)
        heard.levels.push_back(samples[static_cast<std::size_t>(onset)]);
    return heard;
}

// The output's client speaks to the test server through a HoldingProxy while this lives. The
// go-between passes bytes and no file descriptors: the client uses no shared memory.
struct ThroughProxy
{
    explicit ThroughProxy(HoldingProxy::Holding holding, int holdMs = 0)
        : server(qgetenv("PULSE_SERVER"))
        , clientConfig(qgetenv("PULSE_CLIENTCONFIG"))
        , proxy(QString::fromLocal8Bit(server.mid(server.indexOf(':') + 1)), holding, holdMs)
    {
        const QString config = folder.filePath(u"client.conf"_s);
        TestKit::writeFile(config, "autospawn = no\nenable-shm = no\nenable-memfd = no\n");
        qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(config));
        qputenv("PULSE_SERVER", proxy.address().toLocal8Bit());
    }
    ~ThroughProxy()
    {
        qputenv("PULSE_SERVER", server);
        qputenv("PULSE_CLIENTCONFIG", clientConfig);
    }
    Q_DISABLE_COPY(ThroughProxy)
    // Clients started from now on (the test's own tools) speak to the server directly.
    void askTheServerItself() { qputenv("PULSE_SERVER", server); }

    const QByteArray server;
    const QByteArray clientConfig;
    QTemporaryDir folder;
    HoldingProxy proxy;
};

// Whether every click heard is the test click whole, neither cut short nor changed; `fault` tells
// the first that is not.
bool wholeClicks(const std::vector<float> &samples, const std::vector<qint64> &onsets,
                 QString &fault)
{
    constexpr qint64 kLength = 480;
    for (const qint64 onset : onsets) {
        for (qint64 i = 0; i < kLength; ++i) {
            const float expected = kClickLevel * static_cast<float>(kLength - i) / kLength;
            const auto at = static_cast<std::size_t>(onset + i);
            const float heard = at < samples.size() ? samples[at] : 0.0f;
            if (std::abs(heard - expected) >= 2e-3f) {
                fault = u"click at %1 cut or changed at its frame %2: %3"_s.arg(onset).arg(i).arg(
                    heard);
                return false;
            }
        }
    }
    return true;
}

} // namespace

class TestSoundLayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clicksLandOnTheirFrames_data();
    void clicksLandOnTheirFrames();
    void clockFollowsTheStream();
    void changeBeforeABeatAppliesToIt_data();
    void changeBeforeABeatAppliesToIt();
    void restsCorkedAndStartsOnePeriodOn();
    void startSoundsNothingBeforeItsFirstBeat();
    void stopWhileTheStreamIsCreatedCorksIt();
    void lateHandOffNeverCutsAClick_data();
    void lateHandOffNeverCutsAClick();
    void suspendedSinkKeepsTheGrid();
    void replacedFileNeverChangesAClickPartway();
    void streamIs16BitMono();
    void volumeSetsLoudness();
    void volumeSetBeforeTheStreamApplies();
    void stoppedServerNeverBlocks();
    void restartedServerBringsTheBeatBack();

private:
    QTemporaryDir m_sounds; // the beat's files, the current directory
};

void TestSoundLayer::initTestCase()
{
    useBeatFilesIn(m_sounds);
}

void TestSoundLayer::clicksLandOnTheirFrames_data()
{
    QTest::addColumn<int>("periodMs");
    QTest::newRow("beats 250 ms apart") << 250;
    QTest::newRow("beats 333 ms apart") << 333;
    QTest::newRow("beats 60 ms apart") << 60;
}

void TestSoundLayer::clicksLandOnTheirFrames()
{
    QFETCH(int, periodMs);
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    LiveRecording recorder;
    QVERIFY(recorder.start());

    constexpr int kBeats = 16;
    Beats beats(output, periodMs);
    beats.start();
    waitUntil(output, beats.due(kBeats) + kFrameRate / 100);
    beats.stop();
    waitFrames(output, kFrameRate / 5);
    qInfo("queued in the stream: %.1f ms; rewrites %llu",
          1000.0 * double(output.status().queuedFrames) / kFrameRate,
          static_cast<unsigned long long>(output.status().rewrites));
    const std::vector<qint64> onsets = clickOnsets(stopAndTake(recorder));

    QCOMPARE(int(onsets.size()), kBeats);
    const qint64 period = periodMs * kFramesPerMs;
    qint64 worst = 0;
    for (int i = 1; i < kBeats; ++i) {
        const qint64 error = (onsets[i] - onsets[0]) - i * period;
        worst = std::max(worst, std::abs(error));
        QVERIFY2(std::abs(error) <= 1, qPrintable(u"beat %1 is %2 frames off"_s.arg(i).arg(error)));
    }
    qInfo("largest onset error: %lld frames; underruns: %llu", static_cast<long long>(worst),
          static_cast<unsigned long long>(output.status().underruns));
}

void TestSoundLayer::clockFollowsTheStream()
{
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    Beats beats(output, 250);
    beats.start();
    QTRY_VERIFY_WITH_TIMEOUT(!output.status().corked, 5000);
    // Over a second the stream's clock and the CPU's agree (the null sink runs on the CPU clock),
    // and no reading ever goes back.
    const TimedReading first = timedReading(output);
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 last = first.frame;
    while (elapsed.elapsed() < 1000) {
        const qint64 reading = output.now();
        QVERIFY2(reading >= last, "the clock went backwards");
        last = reading;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    const TimedReading end = timedReading(output);
    QVERIFY2(end.frame >= last, "the clock went backwards");
    const qint64 cpuFrames = (end.cpuNs - first.cpuNs) * kFrameRate / 1'000'000'000;
    const qint64 drift = (end.frame - first.frame) - cpuFrames;
    qInfo("stream clock against CPU clock over %lld ms: %lld frames",
          static_cast<long long>((end.cpuNs - first.cpuNs) / 1'000'000),
          static_cast<long long>(drift));
    QVERIFY2(std::abs(drift) < kFrameRate / 50, "the clock does not follow the stream");
    beats.stop();
}

void TestSoundLayer::changeBeforeABeatAppliesToIt_data()
{
    QTest::addColumn<bool>("stop");    // else accents on with N = 3: beat 3 is an accent
    QTest::addColumn<int>("msBefore"); // beyond the output's commit lead
    for (const int ms : {300, 100, 30, 5}) {
        QTest::addRow("stop %d ms and the commit lead before a beat", ms) << true << ms;
        QTest::addRow("accent %d ms and the commit lead before a beat", ms) << false << ms;
    }
}

void TestSoundLayer::changeBeforeABeatAppliesToIt()
{
    QFETCH(bool, stop);
    QFETCH(int, msBefore);
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    LiveRecording recorder;
    QVERIFY(recorder.start());

    // Beats 400 ms apart: the change comes before beat 3, long after it was written ahead.
    Beats beats(output, 400);
    beats.start();
    const qint64 third = beats.due(3);
    const qint64 fifth = beats.due(5);
    waitUntil(output, third - msBefore * kFramesPerMs - output.commitLead());
    if (stop)
        beats.stop();
    else
        beats.setAccent({1, 3, true});
    // Read once the change is made: a thread held up on the way makes it later than aimed, and
    // then the beat may or may not follow it.
    const qint64 made = third - output.now();
    const bool madeInTime = made >= output.commitLead();
    const qint64 stopMeant = beats.plan().schedule().anchor;
    waitUntil(output, fifth + kFrameRate / 10);
    // Where the output made the Stop, as it said: later than meant if it got it too late.
    const bool stopHandedOverLate = stop && beats.plan().schedule().anchor > stopMeant;
    const qint64 counted = beats.plan().lastBeat()->serial;
    beats.stop();
    waitFrames(output, kFrameRate / 5);
    const Heard heard = listen(stopAndTake(recorder));
    qInfo("change made %.1f ms before the beat%s; heard %s", double(made) / kFramesPerMs,
          stopHandedOverLate ? ", handed over late" : "", qPrintable(heard.describe()));

    if (stop) {
        // What is heard is what the plan counted, and in time that is the two beats before.
        QCOMPARE(qint64(heard.onsets.size()), counted);
        if (madeInTime && !stopHandedOverLate)
            QCOMPARE(counted, 2);
        else
            QVERIFY(counted == 2 || counted == 3);
    } else {
        QCOMPARE(int(heard.onsets.size()), 5);
        const std::vector<bool> accents{heard.isAccent(0), heard.isAccent(1), heard.isAccent(2),
                                        heard.isAccent(3), heard.isAccent(4)};
        // Too late for the third beat, the accent comes on the sixth.
        if (madeInTime || accents[2])
            QCOMPARE(accents, (std::vector<bool>{false, false, true, false, false}));
        else
            QCOMPARE(accents, (std::vector<bool>{false, false, false, false, false}));
    }
}

void TestSoundLayer::restsCorkedAndStartsOnePeriodOn()
{
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    QVERIFY(output.status().corked); // nothing to play yet: corked from the start
    QVERIFY2(TestSoundServer::sinkInput(kOurStream).contains(u"Corked: yes"_s),
             qPrintable(TestSoundServer::sinkInput(kOurStream)));
    LiveRecording recorder;
    QVERIFY(recorder.start());

    Beats beats(output, 200);
    beats.start();
    QTRY_VERIFY_WITH_TIMEOUT(!output.status().corked, 2000);
    waitUntil(output, beats.due(2) + kFrameRate / 20);
    const qint64 lastBeat = beats.due(2);
    beats.stop();
    // Once the last sound has been heard, the stream is corked: the server has nothing to do.
    QTRY_VERIFY_WITH_TIMEOUT(output.status().corked, 2000);
    QVERIFY2(TestSoundServer::sinkInput(kOurStream).contains(u"Corked: yes"_s),
             qPrintable(TestSoundServer::sinkInput(kOurStream)));

    // At rest for a while, then a start: its first beat comes one period after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const qint64 firstAgain = beats.start();
    waitUntil(output, firstAgain + kFrameRate / 20);
    beats.stop();
    waitFrames(output, kFrameRate / 10);
    const std::vector<qint64> onsets = clickOnsets(stopAndTake(recorder));
    QCOMPARE(int(onsets.size()), 3);
    // The sink's clock and the timeline (the CPU's while corked) agree within a few frames a
    // second; the start itself is placed from one timing of the server.
    const qint64 error = (onsets[2] - onsets[1]) - (firstAgain - lastBeat);
    qInfo("first beat after a start at rest: %.2f ms off", double(error) / kFramesPerMs);
    QVERIFY2(std::abs(error) <= 3 * kFramesPerMs, qPrintable(u"%1 frames off"_s.arg(error)));
}

// What a start writes before the server has told when it will be heard is never heard, even when
// the server is slow to tell. Beats 250 ms apart: one falls where the stream would start if the
// server played it only after its sink's latency.
void TestSoundLayer::startSoundsNothingBeforeItsFirstBeat()
{
    if (TestSoundServer::onPipeWire())
        QSKIP("the go-between speaks to the PulseAudio daemon");
    ThroughProxy route(HoldingProxy::Holding::TimingAnswers, 40);
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    route.askTheServerItself(); // the recorder
    LiveRecording recorder;
    QVERIFY(recorder.start());
    Beats beats(output, 250);
    const int heldBefore = route.proxy.timingAnswersHeld();
    beats.start();
    waitUntil(output, beats.due(2) + kFrameRate / 20);
    beats.stop();
    waitFrames(output, kFrameRate / 10);
    QVERIFY(route.proxy.timingAnswersHeld() > heldBefore);

    const std::vector<float> samples = stopAndTake(recorder);
    const std::vector<qint64> onsets = clickOnsets(samples);
    QString fault;
    QVERIFY2(wholeClicks(samples, onsets, fault), qPrintable(fault));
    QCOMPARE(static_cast<qint64>(onsets.size()), beats.plan().lastBeat()->serial);
}

// The beat is stopped while the server is slow to create the stream it started for: once the
// stream is there, it is corked all the same, and the server has nothing to do.
void TestSoundLayer::stopWhileTheStreamIsCreatedCorksIt()
{
    if (TestSoundServer::onPipeWire())
        QSKIP("the go-between speaks to the PulseAudio daemon");
    ThroughProxy route(HoldingProxy::Holding::StreamCreation);

    Layer output;
    output.start(kTestIdentity);
    Beats beats(output, 250);
    beats.start(); // the stream is asked for playing
    QVERIFY2(route.proxy.waitForStreamRequest(5000), "no stream was asked for");
    beats.stop();
    QTest::qWait(300); // the engine takes the change while the server holds the stream back
    route.proxy.release();
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().corked, 2000);
    route.askTheServerItself();
    QTRY_VERIFY_WITH_TIMEOUT(TestSoundServer::sinkInput(kOurStream).contains(u"Corked: yes"_s),
                             2000);
}

void TestSoundLayer::lateHandOffNeverCutsAClick_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("fourthBeatHeard"); // 1 yes, 0 no, -1 either, as the machine goes
    QTest::newRow("on time") << 0 << 0;
    QTest::newRow("5 ms late") << 5 << -1;
    QTest::newRow("10 ms late") << 10 << -1;
    QTest::newRow("20 ms late: past the beat") << 20 << 1;
}

// Stop is made 3 ms before the fourth beat, but the sound thread is held back (as on a busy
// machine) and gets it `delayMs` later. Whatever it then plays, every click is whole, and the
// beats the plan counts are the clicks heard.
void TestSoundLayer::lateHandOffNeverCutsAClick()
{
    QFETCH(int, delayMs);
    QFETCH(int, fourthBeatHeard);
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    LiveRecording recorder;
    QVERIFY(recorder.start());
    Beats beats(output, 250);
    beats.start();
    const qint64 fourth = beats.due(4);
    waitUntil(output, fourth - output.commitLead() - 3 * kFramesPerMs);
    output.engine->holdThread();
    beats.stop();
    // On a machine busy enough, the test itself is late to make the stop.
    const bool madeInTime = output.now() + output.commitLead() <= fourth;
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    output.engine->resumeThread();
    waitUntil(output, fourth + kFrameRate / 2);

    const std::vector<float> samples = stopAndTake(recorder);
    const std::vector<qint64> onsets = clickOnsets(samples);
    QString fault;
    QVERIFY2(wholeClicks(samples, onsets, fault), qPrintable(fault));
    const qint64 counted = beats.plan().lastBeat()->serial;
    qInfo("%d ms late: %zu clicks heard, %lld counted", delayMs, onsets.size(),
          static_cast<long long>(counted));
    QCOMPARE(static_cast<qint64>(onsets.size()), counted);
    if (fourthBeatHeard == 0 && !madeInTime)
        qInfo("the stop was made after the commit lead: either is right");
    else if (fourthBeatHeard >= 0)
        QCOMPARE(counted, 3 + fourthBeatHeard);
}

namespace {
// How far a recording's clicks are from the beat's grid, on average, in frames; `atStart` is the
// timeline's frame at the recording's first sample (recordingStartFrame).
double offsetFromGrid(const std::vector<qint64> &onsets, qint64 atStart, qint64 anchor,
                      qint64 period)
{
    double sum = 0;
    for (const qint64 onset : onsets) {
        const qint64 frame = atStart + onset - anchor;
        qint64 error = frame % period;
        if (error > period / 2)
            error -= period;
        sum += static_cast<double>(error);
    }
    return onsets.empty() ? 0 : sum / static_cast<double>(onsets.size());
}
} // namespace

// The sink is suspended while the beat plays, as a desktop does when an output goes away, and
// resumed five seconds later: the beats due meanwhile are counted but not heard, and the clicks
// come back on the grid the beat had.
void TestSoundLayer::suspendedSinkKeepsTheGrid()
{
    if (TestSoundServer::onPipeWire())
        QSKIP("suspends a sink of the PulseAudio daemon");
    const QString sink = qEnvironmentVariable("METRONOME_TEST_SINK", u"metronome_test"_s);
    const auto resumeSink = [&sink] {
        ExternalProgram::execute(u"pactl"_s, {u"suspend-sink"_s, sink, u"0"_s});
    };
    const auto resume = qScopeGuard(resumeSink);
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    Beats beats(output, 250);
    beats.start();
    const qint64 anchor = beats.due(0);
    const qint64 period = 250 * kFramesPerMs;

    // Before: where the recorder places the clicks against the grid (its own start shows there).
    LiveRecording before;
    QVERIFY(before.start());
    waitFrames(output, kFrameRate);
    const qint64 beforeStart = recordingStartFrame(output, before);
    const std::vector<qint64> clicksBefore = clickOnsets(stopAndTake(before));
    QVERIFY(clicksBefore.size() >= 3);
    const double offsetBefore = offsetFromGrid(clicksBefore, beforeStart, anchor, period);

    // The beats counted up to now, as the window counts them.
    const auto countedNow = [&] {
        BeatPlan plan = beats.plan();
        plan.countDue(output.now());
        return plan.lastBeat() ? plan.lastBeat()->serial : 0;
    };
    QCOMPARE(ExternalProgram::execute(u"pactl"_s, {u"suspend-sink"_s, sink, u"1"_s}), 0);
    const qint64 counted = countedNow();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    QCOMPARE(ExternalProgram::execute(u"pactl"_s, {u"suspend-sink"_s, sink, u"0"_s}), 0);
    // The timeline ran on: some twenty beats were due meanwhile.
    const qint64 countedAfter = countedNow();
    qInfo("beats counted: %lld before the sleep, %lld after", static_cast<long long>(counted),
          static_cast<long long>(countedAfter));
    QVERIFY(countedAfter >= counted + 18);

    waitFrames(output, kFrameRate / 4);
    LiveRecording after;
    QVERIFY(after.start());
    waitFrames(output, kFrameRate * 3 / 2);
    const qint64 afterStart = recordingStartFrame(output, after);
    const std::vector<qint64> clicksAfter = clickOnsets(stopAndTake(after));
    beats.stop();
    QVERIFY2(clicksAfter.size() >= 5, qPrintable(u"%1 clicks"_s.arg(clicksAfter.size())));
    for (std::size_t i = 1; i < clicksAfter.size(); ++i)
        QVERIFY(std::abs(clicksAfter[i] - clicksAfter[i - 1] - period) <= 1);
    const double offsetAfter = offsetFromGrid(clicksAfter, afterStart, anchor, period);
    qInfo("clicks against the grid: %.1f ms before the sink slept, %.1f ms after",
          offsetBefore / kFramesPerMs, offsetAfter / kFramesPerMs);
    QVERIFY2(
        std::abs(offsetAfter - offsetBefore) <= 15 * kFramesPerMs,
        qPrintable(u"the grid moved by %1 ms"_s.arg((offsetAfter - offsetBefore) / kFramesPerMs)));
}

// The stream carries what the clicks are: 16-bit mono, whatever the sink mixes in (the tests'
// sinks take floats). The server converts and spreads it; the levels arrive whole.
namespace {
// Writes a click of `level` fading over `frames` as a 16-bit mono WAV file at `path`, through a
// file beside it renamed over it, as a user replaces a sound.
bool replaceClickFile(const QString &path, float level, qint64 frames)
{
    const QString temporary = path + u".tmp"_s;
    return writeSoundFile(temporary, *testClick(level, frames)) &&
           std::rename(QFile::encodeName(temporary).constData(),
                       QFile::encodeName(path).constData()) == 0;
}
} // namespace

// The click's file is replaced again and again while the beat plays, its clicks long enough that
// most replacements come while one sounds: every click heard is one of the two sounds whole, and
// both are heard. A new sound starts with a click, never inside one.
void TestSoundLayer::replacedFileNeverChangesAClickPartway()
{
    constexpr qint64 kLength = 100 * kFramesPerMs;
    constexpr float kLevels[] = {0.4f, 0.7f};
    const QString click = QDir::current().filePath(beatSoundFileName(BeatSound::Click));
    const auto restore = qScopeGuard([] { writeBeatFiles(QDir::currentPath()); });
    QVERIFY(replaceClickFile(click, kLevels[0], kLength));
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    LiveRecording recorder;
    QVERIFY(recorder.start());
    Beats beats(output, 150);
    beats.start();
    for (int swap = 1; swap <= 8; ++swap) {
        waitFrames(output, 230 * kFramesPerMs);
        QVERIFY(replaceClickFile(click, kLevels[swap % 2], kLength));
    }
    waitFrames(output, kFrameRate / 2);
    beats.stop();
    waitFrames(output, kFrameRate / 5);
    const std::vector<float> samples = stopAndTake(recorder);
    const std::vector<qint64> onsets = clickOnsets(samples);
    QVERIFY(onsets.size() >= 10);

    int heard[2] = {0, 0};
    for (const qint64 onset : onsets) {
        const float first = samples[static_cast<std::size_t>(onset)];
        const int which = std::abs(first - kLevels[0]) < std::abs(first - kLevels[1]) ? 0 : 1;
        ++heard[which];
        for (qint64 i = 0; i < kLength; ++i) {
            const float expected =
                kLevels[which] * static_cast<float>(kLength - i) / static_cast<float>(kLength);
            const auto at = static_cast<std::size_t>(onset + i);
            const float sample = at < samples.size() ? samples[at] : 0.0f;
            QVERIFY2(std::abs(sample - expected) < 3e-3f,
                     qPrintable(u"the click at %1 changed at its frame %2: %3 for %4"_s.arg(onset)
                                    .arg(i)
                                    .arg(sample)
                                    .arg(expected)));
        }
    }
    qInfo("%zu clicks, %d of the first sound and %d of the second", onsets.size(), heard[0],
          heard[1]);
    QVERIFY(heard[0] > 0 && heard[1] > 0);
}

void TestSoundLayer::streamIs16BitMono()
{
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    QVERIFY2(TestSoundServer::sinkInput(kOurStream).contains(u"s16le 1ch 48000Hz"_s),
             qPrintable(TestSoundServer::sinkInput(kOurStream)));
    LiveRecording recorder;
    QVERIFY(recorder.start());
    Beats beats(output, 250, {1, 2, true});
    beats.start();
    waitUntil(output, beats.due(4) + kFrameRate / 10);
    beats.stop();
    waitFrames(output, kFrameRate / 10);
    const Heard heard = listen(stopAndTake(recorder));
    // The format is what is looked at: a Stop that a loaded machine makes a beat late may let a
    // fifth click through.
    QVERIFY2(heard.onsets.size() >= 4, qPrintable(heard.describe()));
    for (std::size_t i = 0; i < 4; ++i) {
        QCOMPARE(heard.onsets[i] - heard.onsets[0], qint64(i) * 250 * kFramesPerMs);
        const float expected = i % 2 == 1 ? kAccentLevel : kClickLevel;
        QVERIFY(std::abs(heard.levels[i] - expected) < 1.0f / 16384);
        QCOMPARE(heard.isAccent(i), i % 2 == 1);
    }
}

void TestSoundLayer::volumeSetsLoudness()
{
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);

    Beats beats(output, 1000);
    const auto peakAt = [&output, &beats](quint16 level) {
        output.setVolume(level);
        waitFrames(output, kFrameRate / 4); // the server applies it
        LiveRecording recorder;
        if (!recorder.start())
            return -1.0f;
        beats.start();
        waitUntil(output, beats.due(1) + kFrameRate / 10);
        beats.stop();
        waitFrames(output, kFrameRate / 10);
        return Onsets::peak(stopAndTake(recorder));
    };
    const float full = peakAt(65535);
    const float half = peakAt(32768);
    const float silent = peakAt(0);
    qInfo("peaks: full %.4f, half %.4f, zero %.6f", double(full), double(half), double(silent));
    QVERIFY(full >= kClickLevel * 0.99f); // the mix to the recorder's mono may add gain
    QVERIFY(half > 0.0f);
    QVERIFY(half < full * 0.8f);
    QCOMPARE(silent, 0.0f);
}

void TestSoundLayer::volumeSetBeforeTheStreamApplies()
{
    Layer output;
    output.start(kTestIdentity);
    output.setVolume(16384); // long before the server has made the stream
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    const QString listing = TestSoundServer::pactl({u"list"_s, u"sink-inputs"_s});
    QVERIFY2(listing.contains(u"application.name = \"metronome\""_s), qPrintable(listing));
    QVERIFY2(listing.contains(u"media.role = \"music\""_s), qPrintable(listing));
    // 16384 of 65535 is a quarter of PA_VOLUME_NORM (65536), on the stream's one channel.
    QVERIFY2(listing.contains(u"mono: 16384"_s), qPrintable(listing));
}

void TestSoundLayer::stoppedServerNeverBlocks()
{
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    QVERIFY(TestSoundServer::signal(SIGSTOP));
    const auto resume = qScopeGuard([] { TestSoundServer::signal(SIGCONT); });

    // "At once" here means well under a second: a call that waits on the server waits forever.
    constexpr qint64 kAtOnceMs = 500;
    qint64 slowestMs = 0;
    Beats beats(output, 100);
    {
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer calls;
            calls.start();
            if (i % 2 == 0)
                beats.start();
            else
                beats.stop();
            output.setVolume(quint16(i * 300));
            output.now();
            slowestMs = std::max(slowestMs, calls.elapsed());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    QVERIFY2(slowestMs < kAtOnceMs, qPrintable(u"%1 ms"_s.arg(slowestMs)));

    QElapsedTimer timer;
    timer.start();
    {
        // A new output while the server is stopped: starts, and closes without waiting for it.
        Layer another;
        another.start(kTestIdentity);
        Beats anotherBeats(another, 100);
        anotherBeats.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EventSounds alerts;
        alerts.play(EventSounds::Kind::Error);
        alerts.play(EventSounds::Kind::Information);
    }
    // Closing waits at most a couple of seconds for a stuck library before leaving it behind.
    QVERIFY2(timer.elapsed() < 4000, qPrintable(u"%1 ms"_s.arg(timer.elapsed())));

    QVERIFY(TestSoundServer::signal(SIGCONT));
    // Once the server runs again, the beat is heard within a few seconds (a stream the server
    // left unable to play is replaced).
    output.setVolume(65535);
    beats.stop();
    beats.start();
    waitFrames(output, 4 * kFrameRate);
    QVERIFY(playsOnAtItsPeriod(output, beats));
}

void TestSoundLayer::restartedServerBringsTheBeatBack()
{
    Layer output;
    output.start(kTestIdentity);
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 5000);
    Beats beats(output, 250);
    beats.start();
    waitFrames(output, kFrameRate / 2);

    QVERIFY(TestSoundServer::signal(SIGKILL));
    QTRY_VERIFY_WITH_TIMEOUT(!output.status().streamReady, 3000);
    // The timeline goes on without a server, and so does the plan.
    const qint64 before = output.now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QVERIFY(output.now() - before >= 250 * kFramesPerMs);
    QVERIFY(TestSoundServer::start());
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    QTRY_VERIFY_WITH_TIMEOUT(output.status().streamReady, 3000);
    qInfo("sound back %lld ms after the server", sinceRestart.elapsed());

    // The beat is back without being started again, and keeps its period.
    QVERIFY(playsOnAtItsPeriod(output, beats));
}

QTEST_GUILESS_MAIN(TestSoundLayer)
#include "tst_soundlayer.moc"
