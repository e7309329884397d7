// PipeWire answers with the figures of its cycle's start: the grid of cycle starts, learnt from
// the read index's steps, says how far ahead of the ear each answer puts it, through a Start, a
// Stop and the next Start, while the graph's clock drifts from the CPU's.
#include "audio/servercycle.h"
#include "metronome/mediaclock.h"

#include <QTest>

#include <cmath>

namespace {

// A graph taking `cycleFrames` of the stream at each cycle's start, its first cycle at `phaseNs`,
// its clock `ppm` fast against the CPU's.
struct Graph
{
    qint64 cycleFrames = 1024;
    qint64 phaseNs = 0;
    double ppm = 0;

    double cycleNs() const { return double(cycleFrames) * 1e9 / kFrameRate / (1 + ppm / 1e6); }
    qint64 cycleAt(qint64 ns) const { return qint64(std::floor((ns - phaseNs) / cycleNs())); }
    double startOf(qint64 cycle) const { return double(phaseNs) + double(cycle) * cycleNs(); }
    // What is left of the cycle at `ns`, in the graph's frames.
    qint64 leftAt(qint64 ns) const
    {
        const double into =
            (double(ns) - startOf(cycleAt(ns))) * kFrameRate / 1e9 * (1 + ppm / 1e6);
        return cycleFrames - qint64(into);
    }
};

// Plays the stream from `startNs` for `seconds` as the sound thread asks: every millisecond until
// the stream plays, then 16 answers 10 ms apart, then one a second. Returns the worst error of
// the frames ahead, in frames, and the read index at the end.
qint64 play(ServerCycle &cycle, const Graph &graph, qint64 startNs, int seconds, qint64 &read)
{
    cycle.restart();
    const qint64 firstCycle = graph.cycleAt(startNs) + 1; // the first to take the stream
    qint64 worst = 0;
    qint64 ns = startNs;
    int close = 0;
    while (ns < startNs + qint64(seconds) * 1'000'000'000) {
        const qint64 cycles = graph.cycleAt(ns) - firstCycle + 1;
        const bool playing = cycles > 0;
        cycle.note(ns, read + std::max<qint64>(cycles, 0) * graph.cycleFrames, playing);
        if (playing)
            worst = std::max(worst, std::abs(cycle.aheadFrames(ns) - graph.leftAt(ns)));
        ns += !playing ? 1'000'000 : close++ < 16 ? 10'000'000 : 1'000'000'000;
    }
    read += std::max<qint64>(graph.cycleAt(ns) - firstCycle + 1, 0) * graph.cycleFrames;
    return worst;
}

} // namespace

class TestServerCycle : public QObject
{
    Q_OBJECT

private slots:
    void eachAnswerIsReadBackToItsCycle_data();
    void eachAnswerIsReadBackToItsCycle();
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

void TestServerCycle::eachAnswerIsReadBackToItsCycle()
{
    QFETCH(qint64, cycleFrames);
    QFETCH(double, ppm);
    const Graph graph{cycleFrames, 3'456'789, ppm};
    ServerCycle cycle;
    QCOMPARE(cycle.aheadFrames(0), 0); // nothing known: the answer as it is
    qint64 read = 0;
    qint64 worst = play(cycle, graph, 100'000'000, 20, read);
    QCOMPARE(cycle.cycleFrames(), cycleFrames);
    // Stops and Starts: the grid goes on, the read index counts anew. A start now and then
    // lands where the stream plays at its first answer.
    qint64 ns = 20'500'000'000;
    for (int run = 0; run < 6; ++run, ns += 7'300'000'000)
        worst = std::max(worst, play(cycle, graph, ns, 5, read));
    // Within a millisecond and a half of the graph, and what the clocks drift apart over the
    // longest run (the grid is kept to the answers' counts, not to a rate of its own).
    QVERIFY2(worst <= 3 * kFramesPerMs / 2 + qint64(std::abs(ppm) * 20e-6 * kFrameRate),
             qPrintable(QStringLiteral("%1 frames off").arg(worst)));
}

void TestServerCycle::aLostCountIsNoGuess()
{
    // The server skipped part of a cycle (an overrun): the answers are taken as they come until
    // the next start shows the grid again.
    const Graph graph{4096, 0, 0};
    ServerCycle cycle;
    qint64 read = 0;
    play(cycle, graph, 1'000'000, 2, read);
    QVERIFY(cycle.known());
    cycle.note(5'000'000'000, read + 4096 * 30 + 1000, true);
    QVERIFY(!cycle.known());
    QCOMPARE(cycle.aheadFrames(5'000'000'000), 0);
    play(cycle, graph, 6'000'000'000, 2, read);
    QVERIFY(cycle.known());
}

QTEST_GUILESS_MAIN(TestServerCycle)
#include "tst_servercycle.moc"
