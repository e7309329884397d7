// The program on a Wayland desktop (weston's headless compositor, tests/support/wayland.sh), as a
// native Wayland client: what it asks of the compositor, what the screen shows of it, the controls
// as a screen reader reads and uses them, the beat heard from the test sound server, and the end
// of the session. Run at the scale $METRONOME_WAYLAND_SCALE (1 or 2) that the compositor was
// given, and on a GNOME desktop (XDG_CURRENT_DESKTOP=GNOME, with the desktop portal of
// tests/support/atspi/session.sh --portal), where Qt 6.8 draws GNOME's own title bar.

#include "../support/desktopdriver.h"
#include "../support/externalprogram.h"
#include "../support/liverecording.h"
#include "../support/onsets.h"
#include "../support/testkit.h"
#include "screenreader.h"
#include "windowpoints.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kTitle = u"Métronome Kalvetro"_s;
const QString kTempoName = u"Tempo - Cliquez sur les flèches ci-contre..."_s;
const QString kTempoArrows = u"Cliquez ici pour augmenter ou diminuer le tempo"_s;
constexpr QSize kClientSize{249, 185};
// Where no compositor draws window frames (weston, GNOME), the program draws its own, as wide as
// Qt's: a 30-pixel title bar and a 3-pixel border; on GNOME, from Qt 6.8, Qt draws GNOME's: a
// 38-pixel title bar with round buttons, and a 1-pixel border.
constexpr QMargins kPlainFrame{3, 30, 3, 3};
constexpr QMargins kGnomeFrame{1, 39, 1, 1};
constexpr QRgb kBackground = 0xffff00ff; // the desktop's, set by wayland.sh
constexpr qint64 kPeriod = 19200;        // 150 a minute

int scale()
{
    return qEnvironmentVariableIntValue("METRONOME_WAYLAND_SCALE") > 1 ? 2 : 1;
}

bool onGnome()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':').contains(u"GNOME"_s);
}

bool drawsGnomeFrame()
{
    return QT_VERSION >= QT_VERSION_CHECK(6, 8, 0) && onGnome();
}

QMargins frame()
{
    return (drawsGnomeFrame() ? kGnomeFrame : kPlainFrame) * scale();
}

// The window's size as the program asks it of the compositor: with the frame it draws itself.
QSize windowSize()
{
    return drawsGnomeFrame() ? kClientSize : kClientSize.grownBy(kPlainFrame);
}

// The requests the program sent the compositor, from libwayland's log (WAYLAND_DEBUG=client), a
// line each, with every object written interface@id: libwayland 1.21 (Debian 12) writes
// "xdg_toplevel@23", 1.23 (Debian 13) "xdg_toplevel#23".
QByteArray requestsSent(const QByteArray &log)
{
    static const QRegularExpression object(u"\\b([a-z][a-z0-9_]*)#([0-9]+)"_s);
    QByteArray requests;
    for (const QByteArray &line : log.split('\n')) {
        if (line.contains(" -> "))
            requests += QString::fromUtf8(line).replace(object, u"\\1@\\2"_s).toUtf8() + '\n';
    }
    return requests;
}

bool hasObject(const ScreenReader::Tree &tree, const QString &role, const QString &name)
{
    return !ScreenReader::find(tree, role, name).isEmpty();
}

QString heard(const LiveRecording &recording)
{
    return Onsets::describe(Onsets::findRelative(recording.samples()));
}

bool waitForOnsets(const LiveRecording &recording, std::size_t count)
{
    const QDeadlineTimer deadline(30000);
    while (Onsets::findRelative(recording.samples()).size() < count) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The whole screen, as weston's screenshooter takes it.
QImage screenshot()
{
    QTemporaryDir folder;
    QProcess shooter;
    shooter.setWorkingDirectory(folder.path());
    ExternalProgram::start(shooter, u"weston-screenshooter"_s, {});
    if (!shooter.waitForFinished(20000) || shooter.exitCode() != 0)
        return {};
    const QStringList pictures = QDir(folder.path()).entryList({u"*.png"_s}, QDir::Files);
    return pictures.isEmpty() ? QImage() : QImage(folder.filePath(pictures.first()));
}

// The smallest rectangle that holds every pixel not of the desktop's background: the window with
// its frame, when it is the only one.
QRect windowOn(const QImage &screen)
{
    QRect found;
    for (int y = 0; y < screen.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if ((line[x] | 0xff000000) != kBackground)
                found |= QRect(x, y, 1, 1);
        }
    }
    return found;
}

// The pixels of a title bar that stand out from its background, by column: each run of columns
// with such pixels no further apart than a word's gap is one mark (the title, a button).
struct Mark
{
    int left = 0;
    int right = 0;
    int inkPixels = 0; // of letters and icons, not of a button's light round back
    int width() const { return right - left + 1; }
};

std::vector<Mark> marksOn(const QImage &screen, const QRect &band, int gap)
{
    QHash<QRgb, int> counts;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x)
            ++counts[screen.pixel(x, y) | 0xff000000];
    }
    const QRgb background = std::max_element(counts.cbegin(), counts.cend()).key();
    const auto differs = [background](QRgb pixel) {
        return std::abs(qRed(pixel) - qRed(background)) > 6 ||
               std::abs(qGreen(pixel) - qGreen(background)) > 6 ||
               std::abs(qBlue(pixel) - qBlue(background)) > 6;
    };
    std::vector<Mark> marks;
    for (int x = band.left(); x <= band.right(); ++x) {
        bool marked = false;
        int ink = 0;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            const QRgb pixel = screen.pixel(x, y);
            marked = marked || differs(pixel);
            // The title and icons are drawn dark grey, or mid grey while the window is inactive.
            ink += qGray(pixel) < 200 ? 1 : 0;
        }
        if (!marked)
            continue;
        if (marks.empty() || x - marks.back().right > gap)
            marks.push_back({x, x, 0});
        marks.back().right = x;
        marks.back().inkPixels += ink;
    }
    return marks;
}

// A word as tesseract reads it from a picture, with its left and right edges.
struct Word
{
    QString text;
    int left = 0;
    int right = 0;
};

std::vector<Word> readLine(const QImage &picture)
{
    // Tesseract reads letters best some 40 pixels high: the title's are 14 logical pixels.
    const int enlarge = 4 / scale();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.scaled(picture.size() * enlarge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(&buffer, "PNG");
    QProcess tesseract;
    ExternalProgram::start(
        tesseract, u"tesseract"_s,
        {u"stdin"_s, u"stdout"_s, u"-l"_s, u"fra"_s, u"--psm"_s, u"7"_s, u"tsv"_s});
    tesseract.write(png);
    tesseract.closeWriteChannel();
    if (!tesseract.waitForFinished(60000) || tesseract.exitCode() != 0)
        return {};
    // Columns: level, 5 for a word, ..., left, top, width, height, confidence, text.
    std::vector<Word> words;
    for (const QString &line : QString::fromUtf8(tesseract.readAllStandardOutput()).split(u'\n')) {
        const QStringList cells = line.split(u'\t');
        if (cells.size() < 12 || cells[0] != u"5"_s || cells[11].trimmed().isEmpty())
            continue;
        const int left = cells[6].toInt();
        words.push_back({cells[11].trimmed(), left / enlarge, (left + cells[8].toInt()) / enlarge});
    }
    return words;
}

QString describe(const std::vector<Word> &words)
{
    QStringList parts;
    for (const Word &word : words)
        parts.append(u"\"%1\" %2-%3"_s.arg(word.text).arg(word.left).arg(word.right));
    return u"read on the title bar: "_s + parts.join(u", "_s);
}

// Where the words of `line` follow each other among `words`: the first of them.
std::optional<std::size_t> findLine(const std::vector<Word> &words, const QString &line)
{
    const QStringList wanted = line.split(u' ');
    for (std::size_t first = 0; first + wanted.size() <= words.size(); ++first) {
        bool all = true;
        for (qsizetype i = 0; i < wanted.size(); ++i)
            all = all && words[first + static_cast<std::size_t>(i)].text == wanted[i];
        if (all)
            return first;
    }
    return std::nullopt;
}

QString describe(const std::vector<Mark> &marks)
{
    QStringList parts;
    for (const Mark &mark : marks)
        parts.append(u"%1-%2 (%3 ink)"_s.arg(mark.left).arg(mark.right).arg(mark.inkPixels));
    return u"marks on the title bar: "_s + parts.join(u", "_s);
}

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void isANativeClientOfFixedSize();
    void controlIsNamed_data();
    void controlIsNamed();
    void windowOnScreen();
    void gnomeTitleBarHoldsTitleAndCloseButton();
    void titleBarShowsWholeTitleAndNoMaximiseButton();
    void startAndStopThroughTheScreenReader();
    void sigtermKeepsTheChangedTempo();

private:
    // The end of what the program wrote to stderr, protocol log left out.
    QString errorsAtTheEnd() const;
    // The window's client area on the screen, in device pixels, from a fresh screenshot.
    QRect clientArea(QImage *screen = nullptr) const;

    std::unique_ptr<ProgramFolder> m_folder;
    QProcess m_program;
    QTemporaryDir m_logs; // the program's standard error: what it said to the compositor
};

void TestWayland::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), "run under tests/support/wayland.sh");
    m_folder = std::make_unique<ProgramFolder>();
    TestKit::writeFile(m_folder->file(u"Config.ini"_s),
                       "[METRONOME]\r\nLeTempo=150\r\nLeVolume=65535\r\n");
    QProcessEnvironment environment;
    environment.insert(u"WAYLAND_DEBUG"_s, u"client"_s);
    // A file, not a pipe: the protocol log is long, and a full pipe would stall the program.
    m_program.setStandardErrorFile(m_logs.filePath(u"stderr"_s));
    m_folder->start(m_program, {}, environment);
    const ScreenReader::Tree tree = ScreenReader::waitFor(
        [](const ScreenReader::Tree &read) {
            return hasObject(read, u"radio button"_s, u"Style de battement n°4"_s);
        },
        60000);
    QVERIFY2(hasObject(tree, u"radio button"_s, u"Style de battement n°4"_s),
             qPrintable(ScreenReader::describe(tree)));
}

void TestWayland::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished();
    }
}

// The program speaks Wayland itself (there is no X display to fall back on), names its window
// with the menu entry's id, and asks for a window of exactly the design's size (with the frame it
// draws, where it draws one), which the compositor may then neither enlarge nor shrink. At scale 2
// it draws at twice the resolution.
void TestWayland::isANativeClientOfFixedSize()
{
    QVERIFY(qEnvironmentVariableIsEmpty("DISPLAY"));
    QFile log(m_logs.filePath(u"stderr"_s));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray protocol = requestsSent(log.readAll());
    QVERIFY2(protocol.contains("-> xdg_toplevel@"), "no xdg-shell window: not a Wayland client");
    for (const QByteArray &request :
         {QByteArray(R"(.set_app_id(")" METRONOME_APP_ID R"("))"),
          u".set_min_size(%1, %2)"_s.arg(windowSize().width()).arg(windowSize().height()).toUtf8(),
          u".set_max_size(%1, %2)"_s.arg(windowSize().width()).arg(windowSize().height()).toUtf8(),
          QByteArray(R"(.set_title("Métronome Kalvetro"))")})
        QVERIFY2(protocol.contains(request), request.constData());
    if (scale() == 2)
        QVERIFY(protocol.contains(".set_buffer_scale(2)"));
}

void TestWayland::controlIsNamed_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("window") << u"frame"_s << kTitle << QString();
    QTest::newRow("tempo display") << u"text"_s << kTempoName << u"150"_s;
    QTest::newRow("start button") << u"push button"_s << u"Démarrer"_s << QString();
    QTest::newRow("volume slider") << u"slider"_s << u"Réglage du Volume"_s << u"65535"_s;
    QTest::newRow("style 4") << u"radio button"_s << u"Style de battement n°4"_s << QString();
    QTest::newRow("beat indicator") << u"image"_s << u"Indicateur de battement"_s << QString();
}

void TestWayland::controlIsNamed()
{
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QString, text);
    const ScreenReader::Tree tree = ScreenReader::read();
    const QList<AccessibleObject> found = ScreenReader::find(tree, role, name);
    QVERIFY2(!found.isEmpty(), qPrintable(ScreenReader::describe(tree)));
    if (!text.isNull())
        QCOMPARE(found.first().text, text);
}

QString TestWayland::errorsAtTheEnd() const
{
    QFile log(m_logs.filePath(u"stderr"_s));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList kept;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (!line.startsWith('['))
            kept.append(QString::fromLocal8Bit(line));
    }
    return kept.mid(std::max<qsizetype>(0, kept.size() - 60)).join(u'\n');
}

QRect TestWayland::clientArea(QImage *screen) const
{
    const QImage shot = screenshot().convertToFormat(QImage::Format_ARGB32);
    if (screen != nullptr)
        *screen = shot;
    const QRect window = windowOn(shot);
    return window.isEmpty() ? QRect() : window.marginsRemoved(frame());
}

// What the screen shows: the window with Qt's frame around a client area of the design's size
// times the scale.
void TestWayland::windowOnScreen()
{
    QImage screen;
    const QRect client = clientArea(&screen);
    QVERIFY2(!screen.isNull(), "no screenshot (is weston running with --debug?)");
    qInfo("window at %d,%d, client area %dx%d on a %dx%d screen", client.x(), client.y(),
          client.width(), client.height(), screen.width(), screen.height());
    QCOMPARE(client.size(), kClientSize * scale());
}

// On GNOME, Qt 6.8 draws GNOME's title bar: its buttons as the desktop portal names them (the
// close button alone, at the right end), their icons from the icon theme, and the title centred
// between them, whole.
void TestWayland::gnomeTitleBarHoldsTitleAndCloseButton()
{
    if (!drawsGnomeFrame())
        QSKIP(onGnome() ? "Qt before 6.8 draws its plain frame on GNOME too"
                        : "not on a GNOME desktop");
    QImage screen;
    const QRect client = clientArea(&screen);
    QVERIFY(!client.isEmpty());
    const int s = scale();
    // The middle of the bar, clear of its border, its round corners and the line below it.
    const QRect window = windowOn(screen);
    const QRect band(window.left() + 4 * s, window.top() + 6 * s, window.width() - 8 * s,
                     client.top() - window.top() - 12 * s);
    const std::vector<Mark> marks = marksOn(screen, band, 6 * s);
    qInfo("%s", qPrintable(describe(marks)));
    QVERIFY2(marks.size() >= 2, qPrintable(describe(marks)));

    // The close button: a round back 24 pixels wide holding its icon. A title running into it
    // would widen this mark; a missing icon theme leaves the back empty.
    const Mark &close = marks.back();
    QVERIFY2(close.width() >= 22 * s && close.width() <= 26 * s, qPrintable(describe(marks)));
    QVERIFY2(close.inkPixels >= 20 * s * s, "the close button has no icon");
    QVERIFY2(window.right() - close.right >= 4 * s, qPrintable(describe(marks)));

    // The title: every other mark, clear of the bar's ends and of the button.
    Mark title{marks.front().left, marks.at(marks.size() - 2).right, 0};
    for (auto mark = marks.cbegin(); mark != marks.cend() - 1; ++mark)
        title.inkPixels += mark->inkPixels;
    QVERIFY2(title.left - window.left() >= 8 * s, qPrintable(describe(marks)));
    QVERIFY2(close.left - title.right >= 4 * s, qPrintable(describe(marks)));
    QVERIFY2(title.width() >= 80 * s && title.inkPixels > 0, qPrintable(describe(marks)));
}

// Whatever draws the title bar, the title reads whole on it, at scale 1 and 2, and the window,
// which cannot be resized, has no maximise button: right of the title there is only the close
// button.
void TestWayland::titleBarShowsWholeTitleAndNoMaximiseButton()
{
    QImage screen;
    const QRect client = clientArea(&screen);
    QVERIFY(!client.isEmpty());
    const QRect window = windowOn(screen);
    const QRect bar(window.left(), window.top(), window.width(), client.top() - window.top());
    const std::vector<Word> words = readLine(screen.copy(bar));
    const std::optional<std::size_t> title = findLine(words, kTitle);
    QVERIFY2(title.has_value(), qPrintable(describe(words)));

    const int s = scale();
    const QRect band = bar.adjusted(4 * s, 6 * s, -4 * s, -6 * s);
    const std::vector<Mark> marks = marksOn(screen, band, 4 * s);
    const int titleRight =
        bar.left() + words[*title + static_cast<std::size_t>(kTitle.count(u' '))].right;
    const auto rightOfTitle =
        std::count_if(marks.cbegin(), marks.cend(),
                      [titleRight, s](const Mark &mark) { return mark.left > titleRight + 2 * s; });
    QVERIFY2(rightOfTitle == 1, qPrintable(describe(marks)));
}

// Start and Stop pressed as a screen reader's user presses them: the beat is heard on its period,
// the beat indicator on the screen moves with it, and Stop silences it.
void TestWayland::startAndStopThroughTheScreenReader()
{
    const QRect client = clientArea();
    QVERIFY(!client.isEmpty());
    const QRect indicator(client.topLeft() + WindowPoints::kBeatIndicator.topLeft() * scale(),
                          WindowPoints::kBeatIndicator.size() * scale());
    const QImage atRest = screenshot().copy(indicator);

    LiveRecording recording;
    QVERIFY2(recording.start(), "nothing recorded from the test sink");
    QVERIFY(ScreenReader::act(u"push button"_s, u"Démarrer"_s, u"Press"_s));
    std::vector<QImage> pictures{atRest};
    const QDeadlineTimer deadline(20000);
    while (pictures.size() < 3 && !deadline.hasExpired()) {
        const QImage now = screenshot().copy(indicator);
        if (std::find(pictures.begin(), pictures.end(), now) == pictures.end())
            pictures.push_back(now);
    }
    QVERIFY2(pictures.size() >= 3, "the beat indicator did not move with the beat");
    QVERIFY2(waitForOnsets(recording, 4), qPrintable(heard(recording)));
    const std::vector<qint64> onsets = Onsets::findRelative(recording.samples());
    QVERIFY2(Onsets::maxDeviation(onsets, kPeriod) <= 4, qPrintable(Onsets::describe(onsets)));

    QVERIFY(ScreenReader::act(u"push button"_s, u"Arrêter"_s, u"Press"_s));
    QTest::qWait(1000); // the last click rings out
    const qint64 stoppedAt = recording.frames();
    QTest::qWait(2000);
    const std::vector<float> samples = recording.samples();
    QCOMPARE(Onsets::peak(samples, stoppedAt), 0.0f);
}

// The end of the session (SIGTERM) after a change made through the screen reader: the window
// closes as its close button closes it, and the change is kept.
void TestWayland::sigtermKeepsTheChangedTempo()
{
    const QList<AccessibleObject> arrows =
        ScreenReader::find(ScreenReader::read(), {}, kTempoArrows);
    QVERIFY(!arrows.isEmpty());
    QVERIFY(ScreenReader::act(arrows.first().role, kTempoArrows, u"Increase"_s));
    const ScreenReader::Tree tree = ScreenReader::waitFor([](const ScreenReader::Tree &read) {
        return ScreenReader::find(read, u"text"_s, kTempoName).value(0).text == u"151"_s;
    });
    QCOMPARE(ScreenReader::find(tree, u"text"_s, kTempoName).value(0).text, u"151"_s);

    QVERIFY(::kill(static_cast<pid_t>(m_program.processId()), SIGTERM) == 0);
    QVERIFY2(m_program.waitForFinished(5000), "the program did not end within 5 s");
    QVERIFY2(m_program.exitStatus() == QProcess::NormalExit && m_program.exitCode() == 0,
             qPrintable(errorsAtTheEnd()));
    const QSettings stored(m_folder->file(u"Config.ini"_s), QSettings::IniFormat);
    QCOMPARE(stored.value(u"METRONOME/LeTempo"_s).toString(), u"151"_s);
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland_e2e.moc"
