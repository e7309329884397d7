// The program's two options: they print and exit at once, with no window (no display is given)
// and no single-instance lock taken.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Starts the built program once per data row, in an environment stripped of displays, and checks
// its exit, its standard output and the runtime folder it was given. Each row pairs an option with
// text the output must contain, so the help rows need only a fragment.
class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void printsAndExits_data();
    void printsAndExits();
};

void CommandLineTest::printsAndExits_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("printed");
    QTest::newRow("--version") << u"--version"_s
                               << u"metronome %1\n"_s.arg(QLatin1StringView(METRONOME_VERSION));
    QTest::newRow("-v") << u"-v"_s << u"metronome %1\n"_s.arg(QLatin1StringView(METRONOME_VERSION));
    QTest::newRow("--help") << u"--help"_s << u"Usage: metronome [options]"_s;
    QTest::newRow("-h among Qt's own options") << u"-h"_s << u"--version"_s;
}

void CommandLineTest::printsAndExits()
{
    QFETCH(QString, option);
    QFETCH(QString, printed);

    // Fresh and empty, so any file found in it at the end was left by the program.
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    // An inherited platform choice could let a window open without a display and hide the mistake.
    environment.remove(u"QT_QPA_PLATFORM"_s);
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    QStringList arguments{option};
    // The arguments become -platform=xcb -h, so -h has to be recognised behind another option.
    if (option == u"-h"_s)
        arguments.prepend(u"-platform=xcb"_s);
    program.start(qEnvironmentVariable("METRONOME_PROGRAM_DIR") + u"/metronome"_s, arguments);
    // False also when the program could not be started, or still runs after ten seconds.
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(QString::fromLocal8Bit(program.readAllStandardOutput()).contains(printed),
             qPrintable(printed));
    QCOMPARE(QDir(runtime.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
