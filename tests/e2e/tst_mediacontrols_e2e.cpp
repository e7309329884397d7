// The media keys, a headset's play button and the desktop's media controls as the real program
// meets them: Debian's playerctl, an MPRIS 2 client like the ones desktops are made of, on a
// private session bus. What it does is heard on the test sound server and read from the window
// by a screen reader; what it is told is what the window shows.

#include "../support/desktopdriver.h"
#include "../support/externalprogram.h"
#include "../support/onsets.h"
#include "screenreader.h"
#include "soundrun.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The command's name: `playerctl -p metronome`.
const QString kPlayer = u"metronome"_s;
const QString kBusName = u"org.mpris.MediaPlayer2."_s + kPlayer;
constexpr qint64 kPeriod = 15984; // 180 a minute
constexpr int kTimeoutMs = 30000;

// What `playerctl ARGUMENTS` prints for our player, trimmed; its errors when it fails.
QString playerctl(const QStringList &arguments)
{
    QProcess process;
    ExternalProgram::start(process, u"playerctl"_s,
                           QStringList{u"--player="_s + kPlayer} + arguments);
    process.waitForFinished(kTimeoutMs);
    return QString::fromUtf8(process.exitCode() == 0 ? process.readAllStandardOutput()
                                                     : process.readAllStandardError())
        .trimmed();
}

// Every player on the bus, as playerctl lists them.
QStringList players()
{
    QProcess process;
    ExternalProgram::start(process, u"playerctl"_s, {u"--list-all"_s});
    process.waitForFinished(kTimeoutMs);
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// A property of ours as dbus-send reads it; the reply's text.
QString property(const QString &interface, const QString &name)
{
    QProcess process;
    ExternalProgram::start(process, u"dbus-send"_s,
                           {u"--session"_s, u"--print-reply"_s, u"--dest="_s + kBusName,
                            u"/org/mpris/MediaPlayer2"_s, u"org.freedesktop.DBus.Properties.Get"_s,
                            u"string:"_s + interface, u"string:"_s + name});
    process.waitForFinished(kTimeoutMs);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// The Name of the menu entry the program installs.
QString desktopEntryName()
{
    QFile entry(QStringLiteral(METRONOME_DESKTOP_FILE));
    if (!entry.open(QIODevice::ReadOnly))
        return u"(no %1)"_s.arg(entry.fileName());
    for (const QByteArray &line : entry.readAll().split('\n')) {
        if (line.startsWith("Name="))
            return QString::fromUtf8(line.sliced(5));
    }
    return u"(no Name)"_s;
}

// A call by dbus-send; its exit code.
int call(const QStringList &arguments)
{
    return ExternalProgram::execute(u"dbus-send"_s, QStringList{u"--session"_s, u"--print-reply"_s,
                                                                u"--dest="_s + kBusName,
                                                                u"/org/mpris/MediaPlayer2"_s} +
                                                        arguments);
}

// The name of the error a call by dbus-send is answered with; empty when it succeeds.
QString errorOf(const QStringList &arguments)
{
    QProcess process;
    ExternalProgram::start(process, u"dbus-send"_s,
                           QStringList{u"--session"_s, u"--print-reply"_s, u"--dest="_s + kBusName,
                                       u"/org/mpris/MediaPlayer2"_s} +
                               arguments);
    process.waitForFinished(kTimeoutMs);
    // "Error org.freedesktop.DBus.Error.InvalidArgs: the message"
    const QString errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return process.exitCode() == 0 ? QString() : errors.section(u' ', 1, 1).chopped(1);
}

// The player is on the bus and answers.
bool waitForPlayer()
{
    return waitUntil([] { return playerctl({u"status"_s}) == u"Stopped"_s; }, kTimeoutMs);
}

// What the screen reader reads of the window: the Start/Stop button's caption, the slider's level.
bool captionIs(const QString &caption)
{
    return !ScreenReader::find(ScreenReader::read(), u"push button"_s, caption).isEmpty();
}
int sliderLevel()
{
    const QList<AccessibleObject> sliders =
        ScreenReader::find(ScreenReader::read(), u"slider"_s, u"Réglage du Volume"_s);
    return sliders.isEmpty() ? -1 : sliders.front().text.toInt();
}

// A level saved or shown, within 1 % of the full scale of the one expected.
bool near(int level, int expected)
{
    return std::abs(level - expected) <= 655;
}

// A number as playerctl prints it (six places), and the one meant.
bool sameNumber(const QString &printed, double expected)
{
    bool number = false;
    const double value = printed.toDouble(&number);
    return number && std::abs(value - expected) < 1e-6;
}

// Follows what playerctl hears announced (PropertiesChanged), a line each.
class Follower
{
public:
    explicit Follower(const QStringList &arguments)
    {
        ExternalProgram::start(m_process, u"playerctl"_s,
                               QStringList{u"--player="_s + kPlayer, u"--follow"_s} + arguments);
    }
    ~Follower()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    Q_DISABLE_COPY(Follower)
    // Waits for a line announcing `text`.
    bool heard(const QString &text)
    {
        return heard([&](const QString &line) { return line == text; });
    }
    // Waits for a line that says `expected` to six places, as playerctl prints a volume.
    bool heardNumber(double expected)
    {
        return heard([&](const QString &line) { return sameNumber(line, expected); });
    }
    bool heard(const std::function<bool(const QString &)> &says)
    {
        return waitUntil(
            [&] {
                m_lines += QString::fromUtf8(m_process.readAllStandardOutput());
                const QStringList lines = m_lines.split(u'\n');
                return std::any_of(lines.begin(), lines.end(), says);
            },
            kTimeoutMs);
    }
    QString lines() const { return m_lines; }

private:
    QProcess m_process;
    QString m_lines;
};

// A session bus of the test's own at a fixed address, which it kills and starts again there, as a
// session's bus daemon restarted.
class RestartableBus
{
public:
    RestartableBus()
        : m_address(u"unix:path="_s + m_folder.filePath(u"bus"_s))
    {}
    ~RestartableBus() { kill(); }
    Q_DISABLE_COPY(RestartableBus)

    const QString &address() const { return m_address; }
    // Starts the daemon and waits until it listens (it prints its address then).
    bool start()
    {
        ExternalProgram::start(m_daemon, u"dbus-daemon"_s,
                               {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s,
                                u"--print-address"_s, u"--address="_s + m_address});
        return m_daemon.waitForStarted(kTimeoutMs) &&
               waitUntil([this] { return m_daemon.canReadLine(); }, kTimeoutMs);
    }
    // Ends the daemon at once (SIGKILL), as a crash would.
    void kill()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }

private:
    QTemporaryDir m_folder;
    QString m_address;
    QProcess m_daemon;
};

} // namespace

class TestMediaControlsE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void startAndStop_data();
    void startAndStop();
    void describesItself_data();
    void describesItself();
    void showsItsIcon();
    void followsTheWindowAndSetsIt();
    void oddVolumesAreRefused_data();
    void oddVolumesAreRefused();
    void wrongTypesAreInvalidArguments_data();
    void wrongTypesAreInvalidArguments();
    void quitSavesTheSettings();
    void raiseBringsTheWindowForward();
    void secondCopyLeavesTheFirstAlone();
    void nameHeldElsewhereGivesAnInstance();
    void playerComesBackWithTheBus();
    void withoutASessionBusItPlaysAsBefore_data();
    void withoutASessionBusItPlaysAsBefore();

private:
    std::unique_ptr<MetronomeRun> m_described; // shared by the rows of the tests above
};

void TestMediaControlsE2E::init()
{
    // One player at a time on the bus: the rows of describesItself, and of
    // wrongTypesAreInvalidArguments, share one.
    if (std::strcmp(QTest::currentTestFunction(), "describesItself") != 0 &&
        std::strcmp(QTest::currentTestFunction(), "wrongTypesAreInvalidArguments") != 0)
        m_described.reset();
}

void TestMediaControlsE2E::startAndStop_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::newRow("play, stop") << u"play"_s << u"stop"_s;
    QTest::newRow("play, pause: a metronome has no pause") << u"play"_s << u"pause"_s;
    QTest::newRow("play-pause twice") << u"play-pause"_s << u"play-pause"_s;
}

// Each start and stop is the Start/Stop button's: the beat plays on its grid and the caption
// follows; the stream is corked after the stop. Asked again for the state it is in, the player
// changes nothing.
void TestMediaControlsE2E::startAndStop()
{
    QFETCH(QString, start);
    QFETCH(QString, stop);
    MetronomeRun run({.beatRecord = true});
    QVERIFY2(run.start(), "the window did not appear");
    QVERIFY2(waitForPlayer(), qPrintable(playerctl({u"status"_s})));
    LiveRecording recording;
    QVERIFY2(recording.start(), "nothing recorded from the test sink");

    QCOMPARE(playerctl({start}), QString());
    QVERIFY2(waitUntil([&] { return Onsets::findRelative(recording.samples()).size() >= 4; },
                       kTimeoutMs),
             qPrintable(Onsets::describe(Onsets::findRelative(recording.samples()))));
    QCOMPARE(playerctl({u"status"_s}), u"Playing"_s);
    QVERIFY(waitUntil([] { return captionIs(u"Arrêter"_s); }, kTimeoutMs));
    QCOMPARE(playerctl({u"play"_s}), QString()); // playing already

    QCOMPARE(playerctl({stop}), QString());
    QVERIFY2(waitUntil([&] { return run.stream().contains(u"Corked: yes"_s); }, kTimeoutMs),
             qPrintable(run.stream()));
    QCOMPARE(playerctl({u"status"_s}), u"Stopped"_s);
    QVERIFY(waitUntil([] { return captionIs(u"Démarrer"_s); }, kTimeoutMs));
    QCOMPARE(playerctl({u"stop"_s}), QString());  // stopped already
    QCOMPARE(playerctl({u"pause"_s}), QString()); // likewise
    recording.stop();

    const std::vector<qint64> onsets = Onsets::findRelative(recording.samples());
    QVERIFY2(Onsets::maxDeviation(onsets, kPeriod) <= kBeatToleranceFrames,
             qPrintable(Onsets::describe(onsets)));
    // One start and one stop, whatever was asked for besides (the record is read as the event
    // loop brings it in).
    QVERIFY(waitUntil([&] { return run.beatRecord().changes(u"running"_s) >= 2; }, kTimeoutMs));
    QVERIFY2(run.beatRecord().changes(u"running"_s) == 2, qPrintable(run.errorOutput()));
}

void TestMediaControlsE2E::describesItself_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("value"); // as dbus-send prints it
    const QString root = u"org.mpris.MediaPlayer2"_s;
    const QString player = u"org.mpris.MediaPlayer2.Player"_s;
    QTest::newRow("Identity: the menu entry's name")
        << root << u"Identity"_s << u"string \"%1\""_s.arg(desktopEntryName());
    QTest::newRow("DesktopEntry: the menu entry's id")
        << root << u"DesktopEntry"_s << u"string \"%1\""_s.arg(QStringLiteral(METRONOME_APP_ID));
    QTest::newRow("CanRaise: on X11") << root << u"CanRaise"_s << u"boolean true"_s;
    QTest::newRow("CanQuit") << root << u"CanQuit"_s << u"boolean true"_s;
    QTest::newRow("CanGoNext: no tracks") << player << u"CanGoNext"_s << u"boolean false"_s;
    QTest::newRow("CanGoPrevious") << player << u"CanGoPrevious"_s << u"boolean false"_s;
    QTest::newRow("CanSeek: nowhere to seek") << player << u"CanSeek"_s << u"boolean false"_s;
    QTest::newRow("CanPlay") << player << u"CanPlay"_s << u"boolean true"_s;
}

void TestMediaControlsE2E::describesItself()
{
    QFETCH(QString, interface);
    QFETCH(QString, property);
    QFETCH(QString, value);
    if (!m_described) {
        m_described = std::make_unique<MetronomeRun>(RunSettings{});
        QVERIFY2(m_described->start(), "the window did not appear");
        QVERIFY2(waitForPlayer(), qPrintable(playerctl({u"status"_s})));
    }
    const QString reply = ::property(interface, property);
    QVERIFY2(reply.contains(u"variant "_s + value) || reply.contains(u"variant       "_s + value),
             qPrintable(reply));
}

// status, metadata and volume read what the window shows, and each change the window makes is
// announced; the volume set over the bus is the slider's and the stream's, and is saved.
// The picture panels show for the player is a PNG of our icon that exists.
void TestMediaControlsE2E::showsItsIcon()
{
    MetronomeRun run(RunSettings{});
    QVERIFY2(run.start(), "the window did not appear");
    QVERIFY2(waitForPlayer(), qPrintable(playerctl({u"status"_s})));
    const QUrl art(playerctl({u"metadata"_s, u"mpris:artUrl"_s}));
    QVERIFY2(art.isLocalFile(), qPrintable(art.toString()));
    QFile picture(art.toLocalFile());
    QVERIFY2(picture.open(QIODevice::ReadOnly), qPrintable(art.toString()));
    // A PNG's signature, then its header's square size.
    const QByteArray head = picture.read(24);
    QVERIFY2(head.startsWith("\x89PNG\r\n\x1a\n") && head.mid(12, 4) == "IHDR",
             qPrintable(art.toString()));
    const auto bigEndian = [&head](int at) {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(head.constData()) + at);
    };
    QVERIFY(bigEndian(16) >= 48 && bigEndian(16) == bigEndian(20));
}

void TestMediaControlsE2E::followsTheWindowAndSetsIt()
{
    MetronomeRun run({.tempo = 180, .volume = 55000});
    QVERIFY2(run.start(), "the window did not appear");
    QVERIFY2(waitForPlayer(), qPrintable(playerctl({u"status"_s})));
    QCOMPARE(playerctl({u"metadata"_s, u"xesam:title"_s}), u"♩ = 180"_s);
    QCOMPARE(playerctl({u"metadata"_s, u"xesam:artist"_s}), desktopEntryName());
    QVERIFY2(sameNumber(playerctl({u"volume"_s}), 55000.0 / 65535.0),
             qPrintable(playerctl({u"volume"_s})));

    Follower status({u"status"_s});
    Follower title({u"metadata"_s, u"--format"_s, u"{{xesam:title}}"_s});
    Follower volume({u"volume"_s});
    QVERIFY2(status.heard(u"Stopped"_s), qPrintable(status.lines()));
    run.click(WindowPoints::kStartStop);
    QVERIFY2(status.heard(u"Playing"_s), qPrintable(status.lines()));
    QCOMPARE(playerctl({u"status"_s}), u"Playing"_s);
    run.click(WindowPoints::kTempoUp);
    QVERIFY2(title.heard(u"♩ = 181"_s), qPrintable(title.lines()));
    QCOMPARE(playerctl({u"metadata"_s, u"xesam:title"_s}), u"♩ = 181"_s);

    QCOMPARE(playerctl({u"volume"_s, u"0.5"_s}), QString());
    QVERIFY2(volume.heardNumber(32768.0 / 65535.0), qPrintable(volume.lines()));
    QVERIFY(waitUntil([] { return near(sliderLevel(), 32768); }, kTimeoutMs));
    QVERIFY2(waitUntil([&] { return near(run.streamVolume().value_or(-1), 32768); }, kTimeoutMs),
             qPrintable(run.stream()));
    run.click(WindowPoints::kStartStop);
    QVERIFY2(status.heard(u"Stopped"_s), qPrintable(status.lines()));

    QVERIFY(run.close());
    QVERIFY2(near(run.storedSetting(u"LeVolume"_s).toInt(), 32768),
             qPrintable(run.storedSetting(u"LeVolume"_s)));
}

void TestMediaControlsE2E::oddVolumesAreRefused_data()
{
    QTest::addColumn<QString>("value"); // dbus-send's variant
    QTest::addColumn<int>("level");     // the slider's then
    QTest::addColumn<QString>("error"); // the answer's; none for a success
    const QString invalid = u"org.freedesktop.DBus.Error.InvalidArgs"_s;
    QTest::newRow("not a number: unchanged") << u"variant:double:nan"_s << 20000 << QString();
    QTest::newRow("below silent: silent") << u"variant:double:-3"_s << 0 << QString();
    QTest::newRow("past full: full") << u"variant:double:7.5"_s << 65535 << QString();
    QTest::newRow("not a number at all: refused") << u"variant:string:loud"_s << 20000 << invalid;
    QTest::newRow("a number in a string: refused") << u"variant:string:0.3"_s << 20000 << invalid;
    QTest::newRow("an integer: refused, only a double is a volume")
        << u"variant:int32:1"_s << 20000 << invalid;
}

void TestMediaControlsE2E::oddVolumesAreRefused()
{
    QFETCH(QString, value);
    QFETCH(int, level);
    QFETCH(QString, error);
    MetronomeRun run({.volume = 20000});
    QVERIFY2(run.start(), "the window did not appear");
    QVERIFY2(waitForPlayer(), qPrintable(playerctl({u"status"_s})));
    QCOMPARE(errorOf({u"org.freedesktop.DBus.Properties.Set"_s,
                      u"string:org.mpris.MediaPlayer2.Player"_s, u"string:Volume"_s, value}),
             error);
    // Answered in order: once the player says its volume, the call above was dealt with.
    QVERIFY2(sameNumber(playerctl({u"volume"_s}), level / 65535.0),
             qPrintable(playerctl({u"volume"_s})));
    QCOMPARE(sliderLevel(), level);
    QVERIFY(run.isRunning());
    QVERIFY(run.close());
    QCOMPARE(run.storedSetting(u"LeVolume"_s).toInt(), level);
}

void TestMediaControlsE2E::wrongTypesAreInvalidArguments_data()
{
    QTest::addColumn<QStringList>("call"); // dbus-send's method and arguments
    QTest::addColumn<QString>("error");
    const QString error = u"org.freedesktop.DBus.Error."_s;
    const QString set = u"org.freedesktop.DBus.Properties.Set"_s;
    const QString get = u"org.freedesktop.DBus.Properties.Get"_s;
    const QString player = u"string:org.mpris.MediaPlayer2.Player"_s;
    QTest::newRow("Rate set to a string")
        << QStringList{set, player, u"string:Rate"_s, u"variant:string:1"_s}
        << error + u"InvalidArgs"_s;
    QTest::newRow("Seek by a string")
        << QStringList{u"org.mpris.MediaPlayer2.Player.Seek"_s, u"string:10"_s}
        << error + u"InvalidArgs"_s;
    QTest::newRow("SetPosition with its arguments swapped")
        << QStringList{u"org.mpris.MediaPlayer2.Player.SetPosition"_s, u"int64:0"_s,
                       u"objpath:/example/pendorak/Metronome/Beat"_s}
        << error + u"InvalidArgs"_s;
    QTest::newRow("Play with an argument")
        << QStringList{u"org.mpris.MediaPlayer2.Player.Play"_s, u"boolean:true"_s}
        << error + u"InvalidArgs"_s;
    QTest::newRow("Get without the property's name")
        << QStringList{get, player} << error + u"InvalidArgs"_s;
    QTest::newRow("a property that is read only")
        << QStringList{set, player, u"string:PlaybackStatus"_s, u"variant:string:Playing"_s}
        << error + u"PropertyReadOnly"_s;
    QTest::newRow("a property there is not")
        << QStringList{get, player, u"string:Loudness"_s} << error + u"UnknownProperty"_s;
    QTest::newRow("a method there is not")
        << QStringList{u"org.mpris.MediaPlayer2.Player.Rewind"_s} << error + u"UnknownMethod"_s;
    QTest::newRow("the right types still work")
        << QStringList{u"org.mpris.MediaPlayer2.Player.Seek"_s, u"int64:10"_s} << QString();
}

// Any call with arguments of other types than the interface's is InvalidArgs, and changes
// nothing: the player stays as it was.
void TestMediaControlsE2E::wrongTypesAreInvalidArguments()
{
    QFETCH(QStringList, call);
    QFETCH(QString, error);
    if (!m_described) {
        m_described = std::make_unique<MetronomeRun>(RunSettings{});
        QVERIFY2(m_described->start(), "the window did not appear");
        QVERIFY2(waitForPlayer(), qPrintable(playerctl({u"status"_s})));
    }
    QCOMPARE(errorOf(call), error);
    QCOMPARE(playerctl({u"status"_s}), u"Stopped"_s);
    QVERIFY(m_described->isRunning());
}

// Quit is the close button: the window closes and the settings are saved.
void TestMediaControlsE2E::quitSavesTheSettings()
{
    MetronomeRun run({.volume = 20000});
    QVERIFY2(run.start(), "the window did not appear");
    QVERIFY2(waitForPlayer(), qPrintable(playerctl({u"status"_s})));
    QCOMPARE(playerctl({u"volume"_s, u"0.25"_s}), QString());
    QCOMPARE(call({u"org.mpris.MediaPlayer2.Quit"_s}), 0);
    QVERIFY2(run.waitForEnd(), qPrintable(run.errorOutput()));
    QVERIFY2(near(run.storedSetting(u"LeVolume"_s).toInt(), 16384),
             qPrintable(run.storedSetting(u"LeVolume"_s)));
    QVERIFY(waitUntil([] { return !players().contains(kPlayer); }, kTimeoutMs));
}

// Raise, on X11: the window minimised comes back, and is the active one.
void TestMediaControlsE2E::raiseBringsTheWindowForward()
{
    MetronomeRun run(RunSettings{});
    QVERIFY2(run.start(), "the window did not appear");
    QVERIFY2(waitForPlayer(), qPrintable(playerctl({u"status"_s})));
    const auto shown = [&] {
        return DesktopDriver::run(u"xwininfo"_s, {u"-id"_s, run.window()})
            .contains(u"Map State: IsViewable"_s);
    };
    const auto active = [&] {
        return DesktopDriver::run(u"xdotool"_s, {u"getactivewindow"_s}).trimmed().toULongLong() ==
               run.window().toULongLong(nullptr, 0);
    };
    DesktopDriver::run(u"xdotool"_s, {u"windowminimize"_s, run.window()});
    QVERIFY(waitUntil([&] { return !shown(); }, kTimeoutMs));
    QCOMPARE(call({u"org.mpris.MediaPlayer2.Raise"_s}), 0);
    QVERIFY(waitUntil([&] { return shown() && active(); }, kTimeoutMs));
}

// A second copy started while the first plays leaves at once: it takes no name on the bus, and
// the first plays on, on its grid, still the one player.
void TestMediaControlsE2E::secondCopyLeavesTheFirstAlone()
{
    MetronomeRun run(RunSettings{});
    QVERIFY2(run.start(), "the window did not appear");
    QVERIFY2(waitForPlayer(), qPrintable(playerctl({u"status"_s})));
    LiveRecording recording;
    QVERIFY2(recording.start(), "nothing recorded from the test sink");
    QCOMPARE(playerctl({u"play"_s}), QString());
    QVERIFY(waitUntil([&] { return Onsets::findRelative(recording.samples()).size() >= 2; },
                      kTimeoutMs));

    QCOMPARE(run.runSecondCopy(), 0);
    QCOMPARE(players(), QStringList{kPlayer});
    QCOMPARE(playerctl({u"status"_s}), u"Playing"_s);
    const qint64 after = recording.frames();
    QVERIFY(waitUntil(
        [&] {
            const std::vector<qint64> onsets = Onsets::findRelative(recording.samples());
            return !onsets.empty() && onsets.back() > after + 2 * kPeriod;
        },
        kTimeoutMs));
    recording.stop();
    const std::vector<qint64> onsets = Onsets::findRelative(recording.samples());
    QVERIFY2(Onsets::maxDeviation(onsets, kPeriod) <= kBeatToleranceFrames,
             qPrintable(Onsets::describe(onsets)));
}

// Another program holds our name on the bus (a stale player, or one of the same name): the player
// takes MPRIS's instance name instead, and answers there.
void TestMediaControlsE2E::nameHeldElsewhereGivesAnInstance()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.registerService(kBusName), qPrintable(bus.lastError().message()));
    const auto release = qScopeGuard([&bus] { bus.unregisterService(kBusName); });
    MetronomeRun run(RunSettings{});
    QVERIFY2(run.start(), "the window did not appear");
    const QString instance = kPlayer + u".instance"_s + QString::number(run.pid());
    QVERIFY2(waitUntil([&] { return players().contains(instance); }, kTimeoutMs),
             qPrintable(players().join(u' ') + run.errorOutput()));
    QCOMPARE(bus.interface()->serviceOwner(kBusName).value(), bus.baseService());

    // It is the player: what it is told there reaches the window.
    QCOMPARE(ExternalProgram::execute(u"playerctl"_s, {u"--player="_s + instance, u"play"_s}), 0);
    QVERIFY(waitUntil([] { return captionIs(u"Arrêter"_s); }, kTimeoutMs));
    QVERIFY(run.close());
}

// The session's bus daemon killed and started again at the same address: the program notes the
// loss in one line, and its player is back on the new bus, answering, within a few seconds.
void TestMediaControlsE2E::playerComesBackWithTheBus()
{
    RestartableBus bus;
    QVERIFY(bus.start());
    // playerctl and dbus-send talk to that bus too.
    const QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto restore =
        qScopeGuard([&sessionBus] { qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus); });
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    MetronomeRun run({.environment = {u"DBUS_SESSION_BUS_ADDRESS="_s + bus.address()}});
    QVERIFY2(run.start(), "the window did not appear");
    QVERIFY2(waitForPlayer(), qPrintable(playerctl({u"status"_s}) + run.errorOutput()));

    const QString lost = u"metronome: the session bus went away"_s;
    bus.kill();
    QVERIFY2(waitUntil([&] { return run.errorOutput().contains(lost); }, kTimeoutMs),
             qPrintable(run.errorOutput()));
    QVERIFY(bus.start());
    QElapsedTimer sinceBus;
    sinceBus.start();
    QVERIFY2(waitUntil([] { return players().contains(kPlayer); }, kTimeoutMs),
             qPrintable(run.errorOutput()));
    qInfo("the player was back %lld ms after the bus", sinceBus.elapsed());

    // And it is the player: it answers, and what it is told reaches the window.
    QCOMPARE(playerctl({u"status"_s}), u"Stopped"_s);
    QCOMPARE(playerctl({u"play"_s}), QString());
    QVERIFY(waitUntil([] { return playerctl({u"status"_s}) == u"Playing"_s; }, kTimeoutMs));
    QCOMPARE(playerctl({u"stop"_s}), QString());
    QVERIFY(run.close());
    QCOMPARE(run.errorOutput().count(lost), 1);
}

void TestMediaControlsE2E::withoutASessionBusItPlaysAsBefore_data()
{
    QTest::addColumn<bool>("named"); // the session names a bus, which is gone
    QTest::newRow("a bus that is gone") << true;
    // Nothing is started in its place (libdbus would launch a bus of its own where dbus-launch
    // is installed, as here): the one line says so, and the program ends cleanly.
    QTest::newRow("no bus named") << false;
}

// A session without a bus (or with one that is gone): the program plays as before and says so
// in one line.
void TestMediaControlsE2E::withoutASessionBusItPlaysAsBefore()
{
    QFETCH(bool, named);
    const QTemporaryDir nowhere;
    const QStringList environment =
        named ? QStringList{u"DBUS_SESSION_BUS_ADDRESS=unix:path="_s + nowhere.filePath(u"bus"_s)}
              : QStringList{u"DBUS_SESSION_BUS_ADDRESS"_s, u"XDG_RUNTIME_DIR="_s + nowhere.path()};
    MetronomeRun run({.environment = environment});
    QVERIFY2(run.start(), "the window did not appear");
    LiveRecording recording;
    QVERIFY2(recording.start(), "nothing recorded from the test sink");
    run.click(WindowPoints::kStartStop);
    QVERIFY2(waitUntil([&] { return Onsets::findRelative(recording.samples()).size() >= 3; },
                       kTimeoutMs),
             qPrintable(run.errorOutput()));
    QVERIFY(!players().contains(kPlayer));
    QVERIFY(run.close());
    const QStringList lines = run.errorOutput().split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 1 && lines.front().startsWith(u"metronome: no session bus"_s),
             qPrintable(run.errorOutput()));
    // Where no bus is named, none was looked for: libdbus's own launcher (which says why it
    // failed in that line, when it does) was never run.
    if (!named)
        QVERIFY2(!lines.front().contains(u"dbus-launch"_s), qPrintable(lines.front()));
}

QTEST_GUILESS_MAIN(TestMediaControlsE2E)
#include "tst_mediacontrols_e2e.moc"
