/*
 * Checks, without any waiting, which sound and picture each beat gets, how the button caption
 * decides between starting and stopping, and how a tempo becomes a period. Beats come from direct
 * calls to nextBeat(), which is handed the accent settings every time; between calls the engine
 * carries its counters and the name of the accent sound. Except for the test of the alternating
 * pictures, each check is a table of rows fed to a short test function.
 */
#include "metronome/beatengine.h"
#include "metronome/startstop.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestBeatEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accentCycle_data();
    void accentCycle();
    void indicatorAlternatesAcrossStops();
    void startStop_data();
    void startStop();
    void beatPeriod_data();
    void beatPeriod();
};

// Each beat's accent interval N is given, so that N can change while the beat runs.
void TestBeatEngine::accentCycle_data()
{
    QTest::addColumn<int>("startCounter");
    QTest::addColumn<QList<int>>("intervals");
    QTest::addColumn<bool>("accentOn");
    QTest::addColumn<int>("style");
    QTest::addColumn<QStringList>("sounds");

    // The plain click. The accent of style s is the file numbered s + 1: style 2 gives B3.wav,
    // style 4 gives B5.wav.
    const QString c = u"B1.wav"_s;
    // The accent falls on the beat that brings the counter to N, which then starts again from 0:
    // beats 4 and 8 are accents, and beat 9 opens a third cycle.
    QTest::newRow("every 4th is the accent of style 2")
        << 0 << QList<int>(9, 4) << true << 2
        << QStringList{c, c, c, u"B3.wav"_s, c, c, c, u"B3.wav"_s, c};
    QTest::newRow("N = 1: every beat is the accent")
        << 0 << QList<int>(3, 1) << true << 4 << QStringList(3, u"B5.wav"_s);
    QTest::newRow("accent off: the cycle runs, every beat clicks")
        << 0 << QList<int>(5, 2) << false << 1 << QStringList(5, c);
    QTest::newRow("style 1 and 3")
        << 0 << QList<int>(2, 2) << true << 3 << QStringList{c, u"B4.wav"_s};
    // A counter already above N goes back to 0 on the next beat, which clicks. From 3 with N = 2
    // it runs 0, 1, 2, so the third beat is the accent.
    QTest::newRow("N lowered below the counter: it overruns, then a fresh cycle")
        << 3 << QList<int>(3, 2) << true << 1 << QStringList{c, c, u"B2.wav"_s};
    // The accent needs the counter to arrive at N, not to stand there already. From 2 with N = 2
    // it runs 3, 0, 1, 2: three clicks, then the accent.
    QTest::newRow("N lowered to the counter")
        << 2 << QList<int>(4, 2) << true << 1 << QStringList{c, c, c, u"B2.wav"_s};
    // The first beat counts to 1 under N = 2, the others count on from there under N = 6, so the
    // sixth beat is the accent.
    QTest::newRow("N raised above the counter: the counter goes on up")
        << 0 << QList<int>{2, 6, 6, 6, 6, 6} << true << 1
        << QStringList{c, c, c, c, c, u"B2.wav"_s};
    QTest::newRow("N = 12") << 0 << QList<int>(12, 12) << true << 1
                            << (QStringList(11, c) << u"B2.wav"_s);
}

void TestBeatEngine::accentCycle()
{
    QFETCH(int, startCounter);
    QFETCH(QList<int>, intervals);
    QFETCH(bool, accentOn);
    QFETCH(int, style);
    QFETCH(QStringList, sounds);

    BeatEngine engine;
    engine.setBeatCounter(startCounter);
    QStringList played;
    for (const int n : intervals)
        played << beatSoundFileName(engine.nextBeat({style, n, accentOn}).sound);
    QCOMPARE(played, sounds);
}

void TestBeatEngine::indicatorAlternatesAcrossStops()
{
    BeatEngine engine;
    QVERIFY(engine.accentSoundName().isEmpty()); // until the first beat
    QCOMPARE(engine.nextBeat({1, 4, true}).indicatorIcon, BeatEngine::kIndicatorOddBeat);
    QCOMPARE(engine.nextBeat({1, 4, true}).indicatorIcon, BeatEngine::kIndicatorEvenBeat);
    QCOMPARE(engine.nextBeat({1, 4, true}).indicatorIcon, BeatEngine::kIndicatorOddBeat);
    engine.resetCycle(); // Stop: the cycle starts afresh, the phase does not
    QCOMPARE(engine.beatCounter(), 0);
    // Three beats came before the stop, so this is the fourth overall and shows the even picture,
    // although it is the first of its cycle.
    const BeatEngine::Beat next = engine.nextBeat({1, 4, true});
    QCOMPARE(next.indicatorIcon, BeatEngine::kIndicatorEvenBeat);
    QCOMPARE(engine.tickCount(), 4);
    // Four clicks and no accent have been played, yet the name is set: it follows the style given
    // with the beat, not the sound that was played.
    QCOMPARE(engine.accentSoundName(), u"B2.wav"_s);
    // The first accent after a restart is again the N-th beat.
    QCOMPARE(next.sound, BeatSound::Click);
    engine.nextBeat({1, 4, true});
    engine.nextBeat({1, 4, true});
    QCOMPARE(engine.nextBeat({1, 4, true}).sound, BeatSound::Accent1);
}

void TestBeatEngine::startStop_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("startCaption");
    QTest::addColumn<QString>("stopCaption");
    QTest::addColumn<QString>("newCaption");
    QTest::addColumn<bool>("atRest");

    QTest::newRow("start") << u"Démarrer"_s << u"Démarrer"_s << u"Arrêter"_s << u"Arrêter"_s
                           << false;
    QTest::newRow("stop") << u"Arrêter"_s << u"Démarrer"_s << u"Arrêter"_s << u"Démarrer"_s << true;
    // Only an exact match with the start caption starts the beat. Any other text, here one
    // differing in case, counts as a stop: the start caption comes back and the beat is put at
    // rest.
    QTest::newRow("case matters") << u"démarrer"_s << u"Démarrer"_s << u"Arrêter"_s << u"Démarrer"_s
                                  << true;
    QTest::newRow("both texts empty: always the first branch")
        << QString() << QString() << QString() << QString() << false;
    // The caption matches neither text, so this too takes the stop branch, which brings the button
    // back to a known caption.
    QTest::newRow("translated caption after the language file went away")
        << u"Start"_s << u"Démarrer"_s << u"Arrêter"_s << u"Démarrer"_s << true;
}

void TestBeatEngine::startStop()
{
    QFETCH(QString, caption);
    QFETCH(QString, startCaption);
    QFETCH(QString, stopCaption);
    QFETCH(QString, newCaption);
    QFETCH(bool, atRest);

    const StartStopStep step = startStopStep(caption, startCaption, stopCaption);
    QCOMPARE(step.caption, newCaption);
    QCOMPARE(step.putBeatAtRest, atRest);
}

void TestBeatEngine::beatPeriod_data()
{
    QTest::addColumn<int>("tempo");
    QTest::addColumn<int>("period");
    // The period is 60000 / tempo with the fraction dropped, not rounded: 29 gives 2068.97 and so
    // 2068, 249 gives 240.96 and so 240.
    for (const auto &[tempo, period] : {std::pair{29, 2068},
                                        {30, 2000},
                                        {60, 1000},
                                        {120, 500},
                                        {180, 333},
                                        {240, 250},
                                        {249, 240},
                                        {400, 150}})
        QTest::addRow("%d bpm", tempo) << tempo << period;
}

void TestBeatEngine::beatPeriod()
{
    QFETCH(int, tempo);
    QFETCH(int, period);
    QCOMPARE(beatPeriodMs(tempo), period);
}

QTEST_GUILESS_MAIN(TestBeatEngine)
#include "tst_beatengine.moc"
