// At rest the program leaves the sound server nothing to do: beside a server whose sink idles
// and suspends when nothing plays (tests/support/soundserver.sh --idle-sink), the program's stream
// is corked whenever the beat is stopped and its last click has been heard.

#include "soundrun.h"

#include <QFile>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// The program's stream as `pactl list sink-inputs` shows it; empty while there is none.
QString ourStream()
{
    return TestSoundServer::sinkInput(u"media.name = \"Métronome Kalvetro\""_s);
}

bool atRest()
{
    const QString state = TestSoundServer::sinkState();
    return ourStream().contains(u"Corked: yes"_s) &&
           (state == u"IDLE"_s || state == u"SUSPENDED"_s);
}

qint64 cpuTicks(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    return fields.size() > 15 ? fields[13].toLongLong() + fields[14].toLongLong() : -1;
}

} // namespace

class TestRestE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stoppedMeansCorkedAndAnIdleSink();
    void mixersKnowTheProgram_data();
    void mixersKnowTheProgram();
};

void TestRestE2E::stoppedMeansCorkedAndAnIdleSink()
{
    MetronomeRun run({.tempo = 180});
    QVERIFY2(run.start(), "the window did not appear");
    // Started, never played: the stream exists, corked, and the sink sleeps.
    QVERIFY2(waitUntil(atRest, 10000),
             qPrintable(u"sink %1; stream:%2"_s.arg(TestSoundServer::sinkState(), ourStream())));
    QVERIFY(waitUntil([] { return TestSoundServer::sinkState() == u"SUSPENDED"_s; }, 5000));

    run.click(WindowPoints::kStartStop);
    QVERIFY2(waitUntil([] { return ourStream().contains(u"Corked: no"_s); }, 5000),
             qPrintable(ourStream()));
    QVERIFY(waitUntil([] { return TestSoundServer::sinkState() == u"RUNNING"_s; }, 5000));
    QThread::msleep(1000);
    QVERIFY(ourStream().contains(u"Corked: no"_s));

    run.click(WindowPoints::kStartStop);
    QElapsedTimer sinceStop;
    sinceStop.start();
    QVERIFY2(waitUntil(atRest, 5000),
             qPrintable(u"sink %1; stream:%2"_s.arg(TestSoundServer::sinkState(), ourStream())));
    qInfo("corked and the sink idle %lld ms after Stop", sinceStop.elapsed());
    QVERIFY(waitUntil([] { return TestSoundServer::sinkState() == u"SUSPENDED"_s; }, 5000));

    // Nothing to do at rest: the program's own use of the processor, for the record.
    const qint64 before = cpuTicks(run.pid());
    QThread::msleep(3000);
    qInfo("CPU at rest over 3 s: %lld clock ticks", cpuTicks(run.pid()) - before);
    QVERIFY(atRest());
    QVERIFY2(run.close(), "the program did not close normally");
}

void TestRestE2E::mixersKnowTheProgram_data()
{
    QTest::addColumn<QString>("languageFile");
    QTest::addColumn<QString>("title");
    QTest::newRow("French") << QString() << u"Métronome Kalvetro"_s;
    QTest::newRow("English, from the language file")
        << qEnvironmentVariable("METRONOME_PROGRAM_DIR") + u"/languages/English.gl"_s
        << u"Kalvetro Metronome"_s;
}

// A volume mixer shows the program with the menu entry's icon and name, and its stream by the
// window's title.
void TestRestE2E::mixersKnowTheProgram()
{
    QFETCH(QString, languageFile);
    QFETCH(QString, title);
    MetronomeRun run({.languageFile = languageFile, .title = title});
    QVERIFY2(run.start(), "the window did not appear");
    QVERIFY2(waitUntil([&run] { return !run.stream().isEmpty(); }, 10000), "no stream");
    const QString mismatches = run.identityMismatches();
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches));
    QVERIFY2(run.close(), "the program did not close normally");
}

QTEST_GUILESS_MAIN(TestRestE2E)
#include "tst_rest_e2e.moc"
