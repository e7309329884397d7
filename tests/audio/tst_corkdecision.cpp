// Whether the stream plays or is corked, for each transition the engine meets: a new stream, the
// beat started and stopped, the last sound ringing out, a sink that slept and came back.

#include "audio/corkdecision.h"

#include <QTest>

using Told = CorkInputs::Told;
using Action = CorkDecision::Action;

// Qt runs transition() once for each row of transition_data(), and each row builds its inputs
// anew, so no state carries from one transition to the next.
class TestCorkDecision : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transition_data();
    void transition();
};

void TestCorkDecision::transition_data()
{
    // The names and types here must match the QFETCH lines in transition(), which look the columns
    // up at run time. The values streamed into a row must have the column's exact type, hence
    // qint64(0) where a plain 0 would be an int.
    QTest::addColumn<bool>("streamReady");
    QTest::addColumn<Told>("told");
    QTest::addColumn<bool>("queueStale");
    QTest::addColumn<bool>("beatRunning");
    QTest::addColumn<qint64>("heard"); // frames after the schedule went silent
    QTest::addColumn<Action>("action");
    QTest::addColumn<qint64>("corkAt"); // after the schedule went silent; -1: no cork due

    const qint64 margin = kCorkMarginFrames;
    QTest::newRow("stream being made, beat running: wait for it")
        << false << Told::Unknown << false << true << qint64(0) << Action::None << qint64(-1);
    QTest::newRow("stream being made, stopped: wait for it")
        << false << Told::Unknown << false << false << qint64(0) << Action::None << qint64(-1);
    QTest::newRow("new stream, beat running: plays")
        << true << Told::Unknown << false << true << qint64(0) << Action::StartPlaying
        << qint64(-1);
    // A server may start a new stream playing whatever it was asked for (PipeWire 0.3).
    QTest::newRow("new stream, stopped: corked again")
        << true << Told::Unknown << false << false << qint64(0) << Action::Cork << qint64(-1);
    QTest::newRow("Start") << true << Told::Corked << false << true << qint64(0)
                           << Action::StartPlaying << qint64(-1);
    QTest::newRow("playing on") << true << Told::Playing << false << true << qint64(0)
                                << Action::None << qint64(-1);
    // The frame heard is 479900 with silence from 480000, so nothing is done yet, but the cork is
    // already due at 480000 + margin.
    QTest::newRow("Stop, the last sound ringing: corked after it")
        << true << Told::Playing << false << false << qint64(-100) << Action::None << margin;
    // Exactly at the margin counts as past it: the cork comes now and none is left due.
    QTest::newRow("Stop, the last sound heard: corked")
        << true << Told::Playing << false << false << margin << Action::Cork << qint64(-1);
    // Same frames as the row before; being told Corked already is what keeps a second cork from
    // being asked for.
    QTest::newRow("at rest") << true << Told::Corked << false << false << margin << Action::None
                             << qint64(-1);
    QTest::newRow("sink back, beat running: starts again from the timeline")
        << true << Told::Playing << true << true << qint64(0) << Action::StartPlaying << qint64(-1);
    // Differs from the ringing Stop above only in the stale queue, which turns waiting for the
    // cork into a restart.
    QTest::newRow("sink back, stopped while it slept: the late queue dropped")
        << true << Told::Playing << true << false << qint64(-100) << Action::StartPlaying
        << qint64(-1);
    QTest::newRow("Start while the sink sleeps, corked: plays")
        << true << Told::Corked << true << true << qint64(0) << Action::StartPlaying << qint64(-1);
}

void TestCorkDecision::transition()
{
    QFETCH(bool, streamReady);
    QFETCH(Told, told);
    QFETCH(bool, queueStale);
    QFETCH(bool, beatRunning);
    QFETCH(qint64, heard);
    QFETCH(Action, action);
    QFETCH(qint64, corkAt);
    // Far from zero, so that a frame count taken for an offset from the silence, or the reverse,
    // shows up.
    const qint64 silentFrom = 480000;
    // Filled by position: queueStale and beatRunning are both bool, so swapping them would still
    // compile.
    const CorkDecision decision =
        decideCork({streamReady, told, queueStale, beatRunning, silentFrom + heard, silentFrom});
    QCOMPARE(decision.action, action);
    // Any negative corkAt means no cork due, so a row cannot expect one before the silence begins.
    QCOMPARE(decision.corkAtFrame, corkAt < 0 ? -1 : silentFrom + corkAt);
}

QTEST_GUILESS_MAIN(TestCorkDecision)
#include "tst_corkdecision.moc"
