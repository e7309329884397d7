// The real program on a real X desktop: its window, one copy at a time, the missing library.

#include "../support/desktopdriver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Starts the program as a separate process and judges it from outside, by its windows, X
// properties, exit status, memory map and settings file. A test makes a ProgramFolder, starts the
// program from it once or twice and waits for the first one's window before going on. The tests
// share no members, but they share the desktop and the one-copy rule: a program still running from
// one test would make the next one's copy leave at once.
const QString kTitle = u"Métronome Kalvetro"_s;

// Joins the raw SHA-256 digest and the modification time in milliseconds, so rewriting the same
// content at a later time still changes the result. A file that cannot be opened gives "missing",
// so one created during a test differs too.
QByteArray fingerprint(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "missing";
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) +
           QByteArray::number(QFileInfo(path).lastModified().toMSecsSinceEpoch());
}

// The kill gives the program no chance to save or close anything, and the wait lets it be gone
// before the caller starts another copy. A process that has already ended is left alone.
void stop(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowIsFixedAndCentred();
    void windowScalesWithTheDesktop();
    void soundLibrariesLoadOnceTheWindowShows();
    void secondCopyLeavesSilently_data();
    void secondCopyLeavesSilently();
    void markerDiesWithTheProcess();
    void missingLibraryWarns_data();
    void missingLibraryWarns();
};

void TestStartup::windowIsFixedAndCentred()
{
    ProgramFolder folder;
    // Declared after the folder and so destroyed before it: when a failed check returns early,
    // QProcess's destructor kills the program while the folder object still exists.
    QProcess program;
    folder.start(program);
    const QString window = DesktopDriver::waitForWindow(kTitle);
    QVERIFY2(!window.isEmpty(), "the window did not appear");

    QCOMPARE(DesktopDriver::windowTitle(window), kTitle);
    const QRect client = DesktopDriver::clientGeometry(window);
    QCOMPARE(client.size(), QSize(249, 185));
    // The desktop has to be 1280 by 800. Its centre is (639, 399) in QRect's integer arithmetic,
    // and the client's lies 124 and 92 pixels from its top left corner, so left edges from 507 to
    // 523 and top edges from 277 to 337 pass.
    const QRect screen(0, 0, 1280, 800);
    QVERIFY2(qAbs(client.center().x() - screen.center().x()) <= 8 &&
                 qAbs(client.center().y() - screen.center().y()) <= 30,
             qPrintable(u"not centred: %1,%2"_s.arg(client.x()).arg(client.y())));

    // Not resizable, no minimise or maximise: the window asks for one size only and for a title
    // bar with the system menu and close button alone (Motif hints: flags, functions,
    // decorations), and the window manager offers no resize or maximise.
    const QString hints = DesktopDriver::property(window, u"WM_NORMAL_HINTS"_s);
    QVERIFY2(hints.contains(u"minimum size: 249 by 185"_s) &&
                 hints.contains(u"maximum size: 249 by 185"_s),
             qPrintable(hints));
    // Keeps what follows the equals sign and splits it at the commas: "= 0x3, 0x24, 0x1a" gives
    // the flags, functions and decorations as items 0, 1 and 2.
    const QStringList motif = DesktopDriver::property(window, u"_MOTIF_WM_HINTS"_s)
                                  .section(u'=', 1)
                                  .split(u',', Qt::SkipEmptyParts);
    QVERIFY2(motif.size() >= 3, qPrintable(motif.join(u',')));
    bool ok = false;
    // Base 16 accepts the 0x prefix. Text that is no number gives 0, which fails the close check
    // here, or the menu and title check for the decorations.
    const uint functions = motif[1].trimmed().toUInt(&ok, 16);
    const uint decorations = motif[2].trimmed().toUInt(&ok, 16);
    constexpr uint minimise = 0x8, maximise = 0x10, close = 0x20;
    QVERIFY(functions & close);
    QCOMPARE(functions & (minimise | maximise), 0u);
    constexpr uint minimiseButton = 0x20, maximiseButton = 0x40, menu = 0x10, title = 0x8;
    QCOMPARE(decorations & (minimiseButton | maximiseButton), 0u);
    QCOMPARE(decorations & (menu | title), menu | title);
    const QString actions = DesktopDriver::property(window, u"_NET_WM_ALLOWED_ACTIONS"_s);
    QVERIFY2(actions.contains(u"_NET_WM_ACTION_CLOSE"_s), qPrintable(actions));
    for (const QString &action : {u"_NET_WM_ACTION_RESIZE"_s, u"_NET_WM_ACTION_MAXIMIZE_HORZ"_s,
                                  u"_NET_WM_ACTION_MAXIMIZE_VERT"_s})
        QVERIFY2(!actions.contains(action), qPrintable(actions));

    DesktopDriver::closeWindow(window);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// The program's start waits for no sound library: none is linked to it (ldd lists what the
// loader would load before main), and its sound module brings them once the window is up.
void TestStartup::soundLibrariesLoadOnceTheWindowShows()
{
    const QStringList soundLibraries{u"libpulse"_s, u"libsndfile"_s, u"libsamplerate"_s,
                                     u"libcanberra"_s};
    ProgramFolder folder;
    QProcess ldd;
    // ldd also follows the dependencies of dependencies, so a sound library pulled in through
    // another linked library fails the test as well.
    ldd.start(u"ldd"_s, {folder.file(u"metronome"_s)});
    QVERIFY(ldd.waitForFinished(10000) && ldd.exitCode() == 0);
    const QString linked = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    for (const QString &library : soundLibraries)
        QVERIFY2(!linked.contains(library), qPrintable(linked));

    QProcess program;
    folder.start(program);
    QVERIFY2(!DesktopDriver::waitForWindow(kTitle).isEmpty(), "the window did not appear");
    // Reads the map anew on each call, since it grows as modules load. Once the program has ended
    // the file cannot be opened, and the empty string makes the checks fail.
    const auto mapped = [&program] {
        QFile maps(u"/proc/%1/maps"_s.arg(program.processId()));
        return maps.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(maps.readAll()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(mapped().contains(u"/metronome-sound.so"_s), 10000);
    for (const QString &library : soundLibraries)
        QVERIFY2(mapped().contains(library), qPrintable(library));
    stop(program);
}

void TestStartup::windowScalesWithTheDesktop()
{
    ProgramFolder folder;
    QProcess program;
    QProcessEnvironment scaled;
    scaled.insert(u"QT_SCALE_FACTOR"_s, u"2"_s);
    folder.start(program, {}, scaled);
    const QString window = DesktopDriver::waitForWindow(kTitle);
    QVERIFY2(!window.isEmpty(), "the window did not appear");
    // Counted in device pixels, and the size limits below have to double with it for the window to
    // stay fixed.
    QCOMPARE(DesktopDriver::clientGeometry(window).size(), QSize(2 * 249, 2 * 185));
    const QString hints = DesktopDriver::property(window, u"WM_NORMAL_HINTS"_s);
    QVERIFY2(hints.contains(u"minimum size: 498 by 370"_s) &&
                 hints.contains(u"maximum size: 498 by 370"_s),
             qPrintable(hints));
    DesktopDriver::closeWindow(window);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
}

void TestStartup::secondCopyLeavesSilently_data()
{
    QTest::addColumn<bool>("libraryBesideSecond");
    QTest::newRow("from the program folder") << true;
    QTest::newRow("from a folder without the icon library") << false;
}

void TestStartup::secondCopyLeavesSilently()
{
    QFETCH(bool, libraryBesideSecond);
    ProgramFolder folder;
    QProcess first;
    folder.start(first);
    const QString window = DesktopDriver::waitForWindow(kTitle);
    QVERIFY(!window.isEmpty());

    QTemporaryDir elsewhere;
    QProcess second;
    // The false row passes an empty temporary folder. If the program looked for the icon library
    // before looking for a running copy, this row would bring up the warning whose absence is
    // checked below.
    folder.start(second, libraryBesideSecond ? QString() : elsewhere.path());
    QVERIFY2(second.waitForFinished(5000), "the second copy kept running");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(DesktopDriver::windowsTitled(u"Avertissement"_s).isEmpty());
    QCOMPARE(DesktopDriver::windowsTitled(kTitle).size(), 1);
    QCOMPARE(first.state(), QProcess::Running);
    stop(first);
}

void TestStartup::markerDiesWithTheProcess()
{
    ProgramFolder folder;
    QProcess first;
    folder.start(first);
    QVERIFY(!DesktopDriver::waitForWindow(kTitle).isEmpty());
    stop(first); // SIGKILL: no chance to clean up

    QProcess again;
    folder.start(again);
    QVERIFY2(!DesktopDriver::waitForWindow(kTitle).isEmpty(), "a stale marker blocked the start");
    stop(again);
}

void TestStartup::missingLibraryWarns_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("withSettings");
    QTest::newRow("Enter, settings file beside") << u"Return"_s << true;
    QTest::newRow("Esc, no settings file") << u"Escape"_s << false;
}

void TestStartup::missingLibraryWarns()
{
    QFETCH(QString, key);
    QFETCH(bool, withSettings);
    // The list names the files left out of the folder: the library in both rows, the settings file
    // only in the second.
    ProgramFolder folder(withSettings ? QStringList{u"PDK.dll"_s}
                                      : QStringList{u"PDK.dll"_s, u"Config.ini"_s});
    const QString settings = folder.file(u"Config.ini"_s);
    // Taken before the start, so the comparison after the exit catches a write at any point of the
    // run. Without a settings file both sides are "missing", which shows that none was left
    // behind.
    const QByteArray before = fingerprint(settings);

    QProcess program;
    folder.start(program);
    const QString warning = DesktopDriver::waitForWindow(u"Avertissement"_s);
    QVERIFY2(!warning.isEmpty(), "no warning appeared");
    QVERIFY(DesktopDriver::windowsTitled(kTitle).isEmpty());
    QCOMPARE(program.state(), QProcess::Running); // modal: waits for the user

    DesktopDriver::key(warning, key);
    QVERIFY2(program.waitForFinished(5000), "the warning did not close");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(fingerprint(settings), before);
    QVERIFY(DesktopDriver::windowsTitled(kTitle).isEmpty());
}

// A QCoreApplication is enough here, because the windows belong to the processes under test.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
