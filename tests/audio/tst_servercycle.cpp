// PipeWire answers with the figures of the graph's last cycle it has seen: the grid of cycle
// starts, learnt from the answers, says how far ahead of the ear each answer puts it, through
// Stops and Starts, while the graph's clock drifts from the CPU's, and on a busy machine, where
// answers come late, in bursts or not at all, and the figures can be some milliseconds old.
#include "audio/servercycle.h"
#include "metronome/mediaclock.h"

#include <QTest>

#include <cmath>
#include <random>

namespace {

// A graph taking `cycleFrames` of the stream at each cycle's start, its first cycle at `phaseNs`,
// its clock `ppm` fast against the CPU's.
struct Graph
{
    qint64 cycleFrames = 1024;
    double phaseNs = 0;
    double ppm = 0;

    double cycleNs() const { return double(cycleFrames) * 1e9 / kFrameRate / (1 + ppm / 1e6); }
    qint64 cycleAt(double ns) const { return qint64(std::floor((ns - phaseNs) / cycleNs())); }
    double startOf(qint64 cycle) const { return phaseNs + double(cycle) * cycleNs(); }
};

// How the machine treats the server and the sound thread.
struct Load
{
    // From a request to its answer: the least and the most.
    double answerAfterNs[2] = {300'000, 300'000};
    // The shares of answers that come at once even so (0.2–1 ms), of cycles whose figures the
    // server's answers see late, and of requests the sound thread sends 30–100 ms late.
    double burstShare = 0;
    double staleShare = 0;
    double threadStallShare = 0;
};

// Plays runs of the stream as the sound thread asks for its timing: every millisecond until an
// answer places the timeline, then 16 answers 10 ms apart, then one a second. The graph's
// figures for each cycle are seen by the server's answers 0.2 ms after the cycle starts, or
// later, up to what ServerCycle allows, in the load's share of cycles.
class Player
{
public:
    Player(const Graph &graph, const Load &load, quint64 seed)
        : m_graph(graph)
        , m_load(load)
        , m_random(seed)
    {}

    struct Run
    {
        bool placed = false;    // the timeline was placed in the run
        double worstError = 0;  // of the readings used, in frames
        double worstExcess = 0; // the most a reading was off beyond its doubt, in frames
    };

    // A run from a Start at `startNs`, for `seconds`.
    Run play(ServerCycle &cycle, double startNs, double seconds)
    {
        cycle.restart();
        // The server lets the stream in a few milliseconds after it is told to play.
        const qint64 first = m_graph.cycleAt(startNs + 2e6 + uniform() * 38e6) + 1;
        std::optional<ServerCycle::Answer> previous;
        Run run;
        int close = 0;
        double playingSinceNs = -1;
        double asked = startNs;
        while (asked < startNs + seconds * 1e9) {
            const double answeredNs = asked + answerDelay();
            const qint64 seen = cycleSeenAt(answeredNs);
            const qint64 taken = std::max<qint64>(seen - first + 1, 0);
            const ServerCycle::Answer answer{qint64(answeredNs),
                                             m_read + taken * m_graph.cycleFrames, taken > 0};
            const std::optional<ServerCycle::Reading> reading = cycle.read(answer, previous);
            previous = answer;
            if (answer.playing && playingSinceNs < 0)
                playingSinceNs = answeredNs;
            if (reading &&
                (run.placed || reading->placesTimeline(qint64(answeredNs - playingSinceNs)))) {
                run.placed = true;
                const double truth =
                    double(m_graph.cycleFrames) - (answeredNs - m_graph.startOf(seen)) *
                                                      kFrameRate / 1e9 * (1 + m_graph.ppm / 1e6);
                const double error = std::abs(double(reading->aheadFrames) - truth);
                run.worstError = std::max(run.worstError, error);
                run.worstExcess = std::max(run.worstExcess, error - double(reading->doubtFrames));
            }
            double next = !run.placed ? 1e6 : close++ < 16 ? 10e6 : 1e9;
            if (uniform() < m_load.threadStallShare)
                next += 30e6 + uniform() * 70e6;
            asked = answeredNs + 0.2e6 + next;
        }
        m_read += 10'000'000; // a Start flushes the queue: the read index counts anew
        return run;
    }

    double uniform() { return std::uniform_real_distribution<double>(0, 1)(m_random); }

private:
    double answerDelay()
    {
        if (uniform() < m_load.burstShare)
            return 0.2e6 + uniform() * 0.8e6;
        return m_load.answerAfterNs[0] +
               uniform() * (m_load.answerAfterNs[1] - m_load.answerAfterNs[0]);
    }
    // The last cycle whose figures the server's answer at `ns` gives.
    qint64 cycleSeenAt(double ns) const
    {
        const qint64 cycle = m_graph.cycleAt(ns);
        return m_graph.startOf(cycle) + seenAfterNs(cycle) > ns ? cycle - 1 : cycle;
    }
    double seenAfterNs(qint64 cycle) const
    {
        // Fixed for each cycle, whoever asks.
        std::mt19937_64 random(quint64(cycle) * 7919 + 17);
        std::uniform_real_distribution<double> share(0, 1);
        if (share(random) >= m_load.staleShare)
            return 0.2e6;
        return share(random) * 0.9 * double(ServerCycle::staleNs(m_graph.cycleFrames));
    }

    Graph m_graph;
    Load m_load;
    std::mt19937_64 m_random;
    qint64 m_read = 0;
};

} // namespace

class TestServerCycle : public QObject
{
    Q_OBJECT

private slots:
    void eachAnswerIsReadBackToItsCycle_data();
    void eachAnswerIsReadBackToItsCycle();
    void noStartIsPlacedACycleOffUnderLoad_data();
    void noStartIsPlacedACycleOffUnderLoad();
    void aLostCountIsNoGuess();
};

void TestServerCycle::eachAnswerIsReadBackToItsCycle_data()
{
    QTest::addColumn<qint64>("cycleFrames");
    QTest::addColumn<double>("ppm");
    QTest::newRow("1024 frames") << qint64{1024} << 0.0;
    QTest::newRow("4096 frames") << qint64{4096} << 0.0;
    QTest::newRow("4096 frames, graph 100 ppm fast") << qint64{4096} << 100.0;
    QTest::newRow("4096 frames, graph 100 ppm slow") << qint64{4096} << -100.0;
}

// A quiet machine: every Start is placed at once, and each reading is within a millisecond and a
// half of the graph, and what the clocks drift apart over the longest run.
void TestServerCycle::eachAnswerIsReadBackToItsCycle()
{
    QFETCH(qint64, cycleFrames);
    QFETCH(double, ppm);
    const Graph graph{cycleFrames, 3'456'789, ppm};
    Player player(graph, Load{}, 1);
    ServerCycle cycle;
    double worst = player.play(cycle, 100'000'000, 20).worstError;
    QCOMPARE(cycle.cycleFrames(), cycleFrames);
    double ns = 20.5e9;
    for (int run = 0; run < 6; ++run, ns += 7.3e9) {
        const Player::Run played = player.play(cycle, ns, 5);
        QVERIFY(played.placed);
        worst = std::max(worst, played.worstError);
    }
    QVERIFY2(worst <= 3 * kFramesPerMs / 2 + std::abs(ppm) * 20e-6 * kFrameRate,
             qPrintable(QStringLiteral("%1 frames off").arg(worst)));
}

void TestServerCycle::noStartIsPlacedACycleOffUnderLoad_data()
{
    QTest::addColumn<qint64>("cycleFrames");
    QTest::addColumn<double>("ppm");
    QTest::newRow("1024 frames") << qint64{1024} << 0.0;
    QTest::newRow("1024 frames, graph 100 ppm fast") << qint64{1024} << 100.0;
    QTest::newRow("4096 frames") << qint64{4096} << 0.0;
    QTest::newRow("4096 frames, graph 100 ppm fast") << qint64{4096} << 100.0;
    QTest::newRow("4096 frames, graph 100 ppm slow") << qint64{4096} << -100.0;
}

// A busy machine: answers 3–20 ms after they were asked for, now and then a few at once; the
// sound thread late now and then; one cycle in ten seen some milliseconds late by the server's
// answers. Two thousand Starts: each reading used is within its doubt (and what old figures can
// add), so none is a cycle off, and every Start is placed.
void TestServerCycle::noStartIsPlacedACycleOffUnderLoad()
{
    QFETCH(qint64, cycleFrames);
    QFETCH(double, ppm);
    const Graph graph{cycleFrames, 3'456'789, ppm};
    Load load;
    load.answerAfterNs[0] = 3e6;
    load.answerAfterNs[1] = 20e6;
    load.burstShare = 0.3;
    load.staleShare = 0.1;
    load.threadStallShare = 0.02;
    Player player(graph, load, quint64(cycleFrames) + quint64(ppm + 1000));
    ServerCycle cycle;
    const double allowed = double(ServerCycle::staleNs(cycleFrames)) * kFrameRate / 1e9 + 2;
    int unplaced = 0;
    double worstExcess = 0;
    double ns = 100'000'000;
    for (int run = 0; run < 2000; ++run) {
        const double seconds = 0.5 + player.uniform() * 2.5;
        const Player::Run played = player.play(cycle, ns, seconds);
        unplaced += played.placed ? 0 : 1;
        worstExcess = std::max(worstExcess, played.worstExcess);
        ns += seconds * 1e9 + 0.2e9 + player.uniform() * 1.8e9;
    }
    QVERIFY2(
        worstExcess <= allowed,
        qPrintable(QStringLiteral("a reading %1 frames off beyond its doubt").arg(worstExcess)));
    QCOMPARE(unplaced, 0);
}

void TestServerCycle::aLostCountIsNoGuess()
{
    // The server skipped part of a cycle (an overrun): the read index no longer counts the
    // cycles, so the answer's cycle is told by its time on the grid alone, or not at all.
    const Graph graph{4096, 0, 0};
    Player player(graph, Load{}, 2);
    ServerCycle cycle;
    player.play(cycle, 1e6, 2);
    QVERIFY(cycle.placed());
    const qint64 last = 2'000'000'000;
    const qint64 read = 4096 * (graph.cycleAt(double(last)) + 1);
    const ServerCycle::Answer before{last, read, true};
    const qint64 skipped = 2'000'000'000 + qint64(graph.cycleNs() * 2.01);
    const std::optional<ServerCycle::Reading> reading =
        cycle.read({skipped, read + 4096 * 2 + 1000, true}, before);
    if (reading) {
        const double into = double(skipped) - graph.startOf(graph.cycleAt(double(skipped)));
        QVERIFY(std::abs(double(reading->aheadFrames) - (4096 - into * kFrameRate / 1e9)) <
                double(reading->doubtFrames) + 2);
    }
}

QTEST_GUILESS_MAIN(TestServerCycle)
#include "tst_servercycle.moc"
