// The beat without a sound server, and when the server comes, goes and comes back: the window
// keeps going, and the clicks come back on a steady period. Runs beside a sound server that is
// not started (soundserver.sh --stopped): each test starts or stops it as it needs.

#include "../support/onsets.h"
#include "soundrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// The program's own reports on standard error, whole, when its server goes away.
const QString kNoServer = u"metronome: no sound server; retrying in the background\n"_s;
const QString kServerSilent =
    u"metronome: the sound server does not answer; retrying in the background\n"_s;

constexpr qint64 kRate = Onsets::kFrameRate;
constexpr qint64 kPeriod = 15984; // 180 a minute
constexpr qint64 kResumeMs = 3000;

QString heard(const LiveRecording &recording)
{
    return Onsets::describe(Onsets::findRelative(recording.samples()));
}

// The lowest descriptor number the process `pid` has free: the next one it would open.
int firstFreeDescriptor(qint64 pid)
{
    const QStringList open = QDir(u"/proc/%1/fd"_s.arg(pid)).entryList(QDir::Files | QDir::System);
    int free = 0;
    while (open.contains(QString::number(free)))
        ++free;
    return free;
}

// The beat indicator shows none of the pictures `seen`.
bool indicatorMovedOn(const MetronomeRun &run, QByteArray &picture,
                      const std::vector<QByteArray> &seen)
{
    picture = run.picture(WindowPoints::kBeatIndicator);
    if (picture.isEmpty())
        return false;
    return std::find(seen.begin(), seen.end(), picture) == seen.end();
}

// The indicator shows the beat: a picture other than the resting one, then another one again
// (the beat's pictures alternate).
bool indicatorBeats(const MetronomeRun &run, const QByteArray &atRest)
{
    QByteArray first, second;
    const auto firstMove = [&] { return indicatorMovedOn(run, first, {atRest}); };
    const auto secondMove = [&] { return indicatorMovedOn(run, second, {atRest, first}); };
    return waitUntil(firstMove, 10000) && waitUntil(secondMove, 10000);
}

// After the server (re)starts at `sinceStart`: clicks within kResumeMs, then on the period.
void verifyClicksResume(const QElapsedTimer &sinceStart)
{
    LiveRecording recording;
    QVERIFY2(recording.start(), "nothing recorded from the test sink");
    // The recording's first frame is this moment, give or take the recorder's start-up.
    const qint64 recordingStartMs = sinceStart.elapsed();
    QVERIFY2(
        waitUntil([&] { return Onsets::findRelative(recording.samples()).size() >= 4; }, 30000),
        qPrintable(heard(recording)));
    recording.stop();
    const std::vector<qint64> onsets = Onsets::findRelative(recording.samples());
    const qint64 firstMs = recordingStartMs + onsets.front() * 1000 / kRate;
    const qint64 deviation = Onsets::maxDeviation(onsets, kPeriod);
    qInfo("recording from %lld ms, first click %lld ms after the server started; then %zu "
          "clicks, largest deviation %lld frames",
          recordingStartMs, firstMs, onsets.size(), deviation);
    QVERIFY2(firstMs <= kResumeMs, qPrintable(u"first click after %1 ms"_s.arg(firstMs)));
    QVERIFY2(deviation <= kBeatToleranceFrames, qPrintable(Onsets::describe(onsets)));
}

} // namespace

class TestSoundServerE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void beatRunsBeforeTheServerComes();
    void beatSurvivesTheServerRestarting();
    void beatRunsSilentWithoutTheSoundModule();
    void refusedResourceIsNamed_data();
    void refusedResourceIsNamed();
    void beatShowsWithNoDescriptorLeft();
};

void TestSoundServerE2E::beatRunsBeforeTheServerComes()
{
    QVERIFY(TestSoundServer::stop());
    MetronomeRun run({.tempo = 180});
    QVERIFY2(run.start(), "the window did not appear without a sound server");
    QVERIFY2(waitUntil([&] { return run.errorOutput().contains(kNoServer); }, 10000),
             qPrintable(run.errorOutput()));
    const QByteArray atRest = run.picture(WindowPoints::kBeatIndicator);
    QVERIFY(!atRest.isEmpty());

    run.click(WindowPoints::kStartStop);
    QVERIFY2(
        indicatorBeats(run, atRest),
        qPrintable(u"the beat indicator did not move; the program said: "_s + run.errorOutput()));

    QVERIFY(TestSoundServer::start());
    QElapsedTimer sinceStart;
    sinceStart.start();
    verifyClicksResume(sinceStart);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(run.close());
}

void TestSoundServerE2E::beatSurvivesTheServerRestarting()
{
    QVERIFY(TestSoundServer::start());
    MetronomeRun run({.tempo = 180});
    QVERIFY2(run.start(), "the window did not appear");
    const QByteArray atRest = run.picture(WindowPoints::kBeatIndicator);
    QVERIFY(!atRest.isEmpty());
    {
        LiveRecording recording;
        QVERIFY2(recording.start(), "nothing recorded from the test sink");
        run.click(WindowPoints::kStartStop);
        QVERIFY2(
            waitUntil([&] { return Onsets::findRelative(recording.samples()).size() >= 3; }, 30000),
            qPrintable(heard(recording)));
    }

    QVERIFY(TestSoundServer::kill());
    QVERIFY2(waitUntil(
                 [&] {
                     return run.errorOutput().contains(kNoServer) ||
                            run.errorOutput().contains(kServerSilent);
                 },
                 10000),
             qPrintable(run.errorOutput()));
    // Without its server the window still answers: the indicator goes on beating.
    QVERIFY2(indicatorBeats(run, atRest),
             qPrintable(u"the window stopped beating without its server; the program said: "_s +
                        run.errorOutput()));
    QVERIFY(run.isRunning());

    QVERIFY(TestSoundServer::start());
    QElapsedTimer sinceStart;
    sinceStart.start();
    verifyClicksResume(sinceStart);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(run.errorOutput().contains(u"metronome: sound output is back\n"_s),
             qPrintable(run.errorOutput()));
    QVERIFY(run.close());
}

// The sound layer's module missing from the program folder (or unloadable): said once, and the
// program goes on as it does without a sound server, its beat shown but not heard.
void TestSoundServerE2E::beatRunsSilentWithoutTheSoundModule()
{
    QVERIFY(TestSoundServer::start());
    MetronomeRun run({.tempo = 180, .leftOut = {u"metronome-sound.so"_s}});
    QVERIFY2(run.start(), "the window did not appear without the sound module");
    QVERIFY2(waitUntil(
                 [&] {
                     return run.errorOutput().contains(
                         u"metronome: no sound: "_s +
                         QFileInfo(run.file(u"Config.ini"_s)).canonicalPath() +
                         u"/metronome-sound.so"_s);
                 },
                 10000),
             qPrintable(run.errorOutput()));
    LiveRecording recording;
    QVERIFY(recording.start());
    const QByteArray atRest = run.picture(WindowPoints::kBeatIndicator);
    run.click(WindowPoints::kStartStop);
    QVERIFY2(
        indicatorBeats(run, atRest),
        qPrintable(u"the beat indicator did not move; the program said: "_s + run.errorOutput()));
    QTest::qWait(1000);
    QCOMPARE(Onsets::peak(recording.samples(), 0), 0.0f);
    QVERIFY(run.close());
    QCOMPARE(run.errorOutput().count(u"metronome: no sound:"_s), 1);
}

// Limits a session or a container may set: the program plays with what it is given, or says in
// one line what the system refused it, never that there is no server. Normal use takes about
// 390 MB of address space and 23 open files.
void TestSoundServerE2E::refusedResourceIsNamed_data()
{
    QTest::addColumn<int>("resource");
    QTest::addColumn<quint64>("limit");
    QTest::addColumn<bool>("mayPlay");
    QTest::addColumn<bool>("mayBeRefusedFirst"); // playing, it may have said why once before
    QTest::addColumn<QString>("why");

    const QString memory = u"metronome: no sound: the system refused the memory for the sound "
                           u"server's buffers (ulimit -v)\n"_s;
    const QString files = u"metronome: no sound: the system refused the open files for the "
                          u"connection to the sound server (ulimit -n)\n"_s;
    QTest::newRow("300 MB of address space (ulimit -v 300000)")
        << int(RLIMIT_AS) << quint64(300'000) * 1024 << true << false << memory;
    QTest::newRow("150 MB of address space: too little")
        << int(RLIMIT_AS) << quint64(150'000) * 1024 << false << false << memory;
    QTest::newRow("16 open files (ulimit -n 16): the sound thread cannot start")
        << int(RLIMIT_NOFILE) << quint64(16) << false << false << files;
    // Whether the connection finds its descriptors here depends on what the window has open at
    // that moment, which a busy machine orders otherwise: it says why, and plays once a later try
    // finds them, or plays at once.
    QTest::newRow("19 open files: the thread starts, its connection may not")
        << int(RLIMIT_NOFILE) << quint64(19) << true << true << files;
}

void TestSoundServerE2E::refusedResourceIsNamed()
{
    QFETCH(int, resource);
    QFETCH(quint64, limit);
    QFETCH(bool, mayPlay);
    QFETCH(bool, mayBeRefusedFirst);
    QFETCH(QString, why);
#ifdef __SANITIZE_ADDRESS__
    // Their shadow memory alone takes terabytes of address space, and their checks files.
    QSKIP("the sanitizers need more than these limits leave");
#endif

    QVERIFY(TestSoundServer::start());
    MetronomeRun run({.tempo = 180, .limits = {{resource, limit}}});
    QVERIFY2(run.start(), qPrintable(u"the window did not appear: "_s + run.errorOutput()));
    const QByteArray atRest = run.picture(WindowPoints::kBeatIndicator);
    QVERIFY(!atRest.isEmpty());
    LiveRecording recording;
    QVERIFY2(recording.start(), "nothing recorded from the test sink");
    run.click(WindowPoints::kStartStop);

    const auto plays = [&] { return Onsets::findRelative(recording.samples()).size() >= 3; };
    const auto saysWhy = [&] { return run.errorOutput().contains(why); };
    QVERIFY2(waitUntil([&] { return plays() || saysWhy(); }, 30000),
             qPrintable(u"neither heard nor said why: "_s + run.errorOutput()));
    // Silent or not, the window goes on beating; meanwhile the connection is tried again.
    QVERIFY2(
        indicatorBeats(run, atRest),
        qPrintable(u"the beat indicator did not move; the program said: "_s + run.errorOutput()));
    const QString said = run.errorOutput();
    if (plays()) {
        QVERIFY2(mayPlay, qPrintable(heard(recording)));
        QVERIFY2(said.count(why) <= (mayBeRefusedFirst ? 1 : 0), qPrintable(said));
    } else {
        QCOMPARE(said.count(why), 1);
    }
    QVERIFY2(!said.contains(kNoServer) && !said.contains(kServerSilent), qPrintable(said));
    qInfo("%s", plays() ? "plays" : "silent, and says why");
}

// A process that runs out of file descriptors once its window is open (many windows or sounds of
// a session's own, a limit lowered): its beat is shown all the same, its pictures never read
// from the disk again.
void TestSoundServerE2E::beatShowsWithNoDescriptorLeft()
{
#ifdef __SANITIZE_ADDRESS__
    // Their checks open descriptors of their own (a pipe to probe memory, for one).
    QSKIP("the sanitizers need descriptors themselves");
#endif
    QVERIFY(TestSoundServer::start());
    MetronomeRun run({.tempo = 180});
    QVERIFY2(run.start(), "the window did not appear");
    const QByteArray atRest = run.picture(WindowPoints::kBeatIndicator);
    QVERIFY(!atRest.isEmpty());
    rlimit given = {};
    QCOMPARE(prlimit(pid_t(run.pid()), RLIMIT_NOFILE, nullptr, &given), 0);
    const rlimit none = {rlim_t(firstFreeDescriptor(run.pid())), given.rlim_max};
    QCOMPARE(prlimit(pid_t(run.pid()), RLIMIT_NOFILE, &none, nullptr), 0);
    run.click(WindowPoints::kStartStop);
    QVERIFY2(
        indicatorBeats(run, atRest),
        qPrintable(u"the beat indicator did not move; the program said: "_s + run.errorOutput()));
    // With descriptors again, it saves its settings and ends as ever.
    QCOMPARE(prlimit(pid_t(run.pid()), RLIMIT_NOFILE, &given, nullptr), 0);
    QVERIFY(run.close());
}

QTEST_GUILESS_MAIN(TestSoundServerE2E)
#include "tst_soundserver_e2e.moc"
