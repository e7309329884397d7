/*
 * Runs the metronome as a child process with settings written beforehand, works its window from
 * outside and reads back what it did. The constructor only prepares the settings file and
 * environment. start() launches the program and finds its window, whose handle the clicks, keys,
 * pictures and close() then use, so it has to come first. Results come back three ways: beat lines
 * on the program's error output, parsed into a BeatRecord; its stream as the sound server lists
 * it, found by title; and the settings file. The BeatRecord methods search those entries in logged
 * order, mostly from the newest back.
 */
#include "soundrun.h"

#include "../support/testkit.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {
// The one name the program goes by in the menu, the mixers and the media controls.
const QString kProgramName = QStringLiteral(METRONOME_DISPLAY_NAME);
} // namespace

MetronomeRun::MetronomeRun(const RunSettings &settings)
    : m_folder(settings.leftOut)
    , m_title(settings.title)
    , m_limits(settings.limits)
{
    // Accents are written as words, so accentOn false gives BattActif=non. The text is stored as
    // Latin-1, which has no room for characters beyond that set.
    const QString text = u"[METRONOME]\r\nLeTempo=%1\r\nBattActif=%2\r\nBattement=%3\r\n"
                         u"LeVolume=%4\r\nStyle=%5\r\n"_s.arg(settings.tempo)
                             .arg(settings.accentOn ? u"oui"_s : u"non"_s)
                             .arg(settings.accentInterval)
                             .arg(settings.volume)
                             .arg(settings.style);
    TestKit::writeFile(m_folder.file(u"Config.ini"_s), text.toLatin1());
    if (settings.beatRecord)
        m_environment.insert(u"QT_LOGGING_RULES"_s, u"metronome.beat.debug=true"_s);
    // An entry with an equals sign sets a variable, one without removes it from the child's
    // environment. Only the first sign splits: A=b=c sets A to b=c. These come after the logging
    // rule above, so a caller's own QT_LOGGING_RULES replaces it.
    for (const QString &variable : settings.environment) {
        if (variable.contains(u'='))
            m_environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        else
            m_unset << variable;
    }
    if (!settings.languageFile.isEmpty())
        QFile::copy(settings.languageFile, m_folder.file(u"Res.gl"_s));
}

// Keeps the order in which the lines were logged, which the searches for the last change and what
// followed it depend on. Each line yields at most one entry with exactly one of its three parts
// filled.
BeatRecord BeatRecord::parse(const QString &errors)
{
    // The patterns are static because waitForMade() may parse the whole output many times while
    // polling. They are anchored at both ends, so a line cut short or carrying other text is
    // skipped. Frames may be negative.
    static const QRegularExpression change(
        u"^metronome\\.beat: change (\\w+) made at (-?\\d+) for (-?\\d+)$"_s);
    static const QRegularExpression made(u"^metronome\\.beat: made: running (\\d) anchor (-?\\d+) "
                                         u"period (\\d+) next (-?\\d+) last (-?\\d+)$"_s);
    static const QRegularExpression beat(u"^metronome\\.beat: beat (\\d+) at (-?\\d+)$"_s);
    BeatRecord record;
    for (const QString &line : errors.split(u'\n')) {
        Entry entry;
        const QRegularExpressionMatch isChange = change.match(line);
        const QRegularExpressionMatch isMade = made.match(line);
        const QRegularExpressionMatch isBeat = beat.match(line);
        if (isChange.hasMatch()) {
            entry.change = Change{isChange.captured(1), isChange.captured(2).toLongLong(),
                                  isChange.captured(3).toLongLong()};
        } else if (isMade.hasMatch()) {
            entry.made = Made{isMade.captured(1) == u"1"_s, isMade.captured(2).toLongLong(),
                              isMade.captured(3).toLongLong(), isMade.captured(4).toLongLong(),
                              isMade.captured(5).toLongLong()};
        } else if (isBeat.hasMatch()) {
            entry.beat = Beat{isBeat.captured(1).toLongLong(), isBeat.captured(2).toLongLong()};
        } else {
            continue;
        }
        record.entries.push_back(entry);
    }
    return record;
}

// How far the recorded onsets lie from the frames the program logged. Beat serials count from 1,
// so beat 3 belongs to onsets[2]: logged at frame 9600 and heard at 10000, it gives 400. The
// newest beat that has an onset decides; later beats beyond the end of the recording are passed
// over.
std::optional<qint64> BeatRecord::offsetInto(const std::vector<qint64> &onsets) const
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const Entry &entry = *it;
        if (entry.beat && entry.beat->serial >= 1 &&
            static_cast<std::size_t>(entry.beat->serial) <= onsets.size())
            return onsets[static_cast<std::size_t>(entry.beat->serial - 1)] - entry.beat->frame;
    }
    return std::nullopt;
}

std::optional<BeatRecord::Beat> BeatRecord::lastShown() const
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->beat)
            return it->beat;
    }
    return std::nullopt;
}

// Empty when both agree. The last beat's serial stands for the number shown, so 11 onsets against
// a last serial of 12 is a mismatch. A record without beats is one too, even if nothing was heard.
QString shownMismatch(const BeatRecord &record, const std::vector<qint64> &onsets)
{
    const std::optional<BeatRecord::Beat> shown = record.lastShown();
    if (!shown)
        return u"the record shows no beat"_s;
    if (static_cast<qint64>(onsets.size()) != shown->serial)
        return u"%1 clicks heard, %2 beats shown"_s.arg(onsets.size()).arg(shown->serial);
    return {};
}

// The caller counts the changes of this kind before causing a new one and passes that as `before`.
// Without it, the answer to an earlier change would be taken for the new one. Gives nothing if no
// answer is logged within 10 s.
std::optional<BeatRecord::Made> waitForMade(MetronomeRun &run, const QString &kind,
                                            std::size_t before)
{
    std::optional<BeatRecord::Made> made;
    waitUntil(
        [&] {
            const BeatRecord record = run.beatRecord();
            made = record.changes(kind) > before ? record.madeAfterLastChange(kind) : std::nullopt;
            return made.has_value();
        },
        10000);
    return made;
}

std::optional<BeatRecord::Change> BeatRecord::lastChange(const QString &kind) const
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->change && it->change->kind == kind)
            return it->change;
    }
    return std::nullopt;
}

std::size_t BeatRecord::changes(const QString &kind) const
{
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(),
                      [&](const Entry &e) { return e.change && e.change->kind == kind; }));
}

// Walking backwards, each Made overwrites the one found before, so on reaching the change `after`
// holds the first Made that followed it: for change, A, B the result is A. Changes of other kinds
// don't stop the walk. Nothing comes back if the kind never changed or no Made has followed yet.
std::optional<BeatRecord::Made> BeatRecord::madeAfterLastChange(const QString &kind) const
{
    std::optional<Made> after;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->change && it->change->kind == kind)
            return after;
        if (it->made)
            after = it->made;
    }
    return std::nullopt;
}

QString MetronomeRun::stream() const
{
    return TestSoundServer::sinkInput(u"media.name = \"%1\""_s.arg(m_title));
}

std::optional<int> MetronomeRun::streamIndex() const
{
    // The block starts after "Sink Input #".
    bool number = false;
    // Without a stream the first line is empty, the conversion fails and the result is no index
    // rather than 0.
    const int index = stream().section(u'\n', 0, 0).trimmed().toInt(&number);
    return number ? std::optional<int>(index) : std::nullopt;
}

// The loudest channel in the server's units: 13107 and 20000 give 20000. A stream at 0 gives 0,
// while no stream gives no value.
std::optional<int> MetronomeRun::streamVolume() const
{
    // "Volume: mono: 13107 /  20% / -41.94 dB" (front-left: ... on two channels).
    static const QRegularExpression channel(u"[\\w-]+: +(\\d+) /"_s);
    // The leading tab keeps "Base Volume:" from matching.
    const QString line = stream().section(u"\tVolume: "_s, 1, 1).section(u'\n', 0, 0);
    std::optional<int> loudest;
    for (auto match = channel.globalMatch(line); match.hasNext();)
        loudest = std::max(loudest.value_or(0), match.next().captured(1).toInt());
    return loudest;
}

// Also false when there is no stream, so check that one exists before relying on it.
bool MetronomeRun::streamMuted() const
{
    return stream().contains(u"\tMute: yes"_s);
}

// Empty when everything matches; otherwise the missing properties, followed by both server blocks
// for the test's message.
QString MetronomeRun::identityMismatches() const
{
    const QString stream = this->stream();
    if (stream.isEmpty())
        return u"no stream named \"%1\""_s.arg(m_title);
    const QString id = QStringLiteral(METRONOME_APP_ID);
    const QStringList streamLines = {
        u"application.id = \"%1\""_s.arg(id), u"application.icon_name = \"%1\""_s.arg(id),
        u"application.name = \"%1\""_s.arg(kProgramName), u"media.name = \"%1\""_s.arg(m_title)};
    // The stream's client: the connection it was made on.
    const QRegularExpressionMatch client =
        QRegularExpression(u"\\n\\s*Client: (\\d+)\\n"_s).match(stream);
    QString clientBlock;
    for (const QString &block :
         TestSoundServer::pactl({u"list"_s, u"clients"_s}).split(u"Client #"_s)) {
        // The line break after the number keeps client 1 from matching client 12. If no client is
        // found the block stays empty, and every client property is reported missing.
        if (client.hasMatch() && block.startsWith(client.captured(1) + u'\n'))
            clientBlock = block;
    }
    const QStringList clientLines = {u"application.id = \"%1\""_s.arg(id),
                                     u"application.icon_name = \"%1\""_s.arg(id),
                                     u"application.name = \"%1\""_s.arg(kProgramName)};
    QStringList missing;
    for (const QString &line : streamLines) {
        if (!stream.contains(line))
            missing << u"stream: "_s + line;
    }
    for (const QString &line : clientLines) {
        if (!clientBlock.contains(line))
            missing << u"client: "_s + line;
    }
    return missing.isEmpty() ? QString()
                             : missing.join(u"; "_s) + u"\n"_s + stream + u"\n"_s + clientBlock;
}

// A test that stops early leaves the program running; it is killed here and waited for.
MetronomeRun::~MetronomeRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool MetronomeRun::start()
{
    // Set in the child between fork and exec: only async-signal-safe calls.
    m_process.setChildProcessModifier([limits = m_limits] {
        for (const RunSettings::Limit &limit : limits) {
            // Soft and hard limit are the same, so an unprivileged child can't raise its own limit
            // again.
            const rlimit value{limit.value, limit.value};
            ::setrlimit(static_cast<__rlimit_resource_t>(limit.resource), &value);
        }
    });
    m_folder.start(m_process, {}, m_environment, m_unset);
    m_window = DesktopDriver::waitForWindow(m_title, 30000);
    return !m_window.isEmpty();
}

void MetronomeRun::click(QPoint point) const
{
    // Without --sync: xdotool waits for the pointer to move, forever when it is already there
    // (a second click on the same arrow). The move and the click go down one connection, so the
    // X server handles them in order all the same.
    DesktopDriver::run(u"xdotool"_s,
                       {u"mousemove"_s, u"--window"_s, m_window, QString::number(point.x()),
                        QString::number(point.y()), u"click"_s, u"1"_s});
}

void MetronomeRun::clickAtOnce(QPoint point)
{
    m_pointer.click(m_window, point);
}

void MetronomeRun::key(const QString &key) const
{
    DesktopDriver::key(m_window, key);
}

QByteArray MetronomeRun::picture(QRect region) const
{
    return m_pixels.read(m_window, region);
}

// Reading drains the process's buffer, so the pieces are gathered in m_errors and each call
// returns everything since the start.
QString MetronomeRun::errorOutput()
{
    m_errors += QString::fromUtf8(m_process.readAllStandardError());
    return m_errors;
}

// Asks the window to close instead of killing the process, so the program's own shutdown is
// tested. True only for a normal exit with code 0 within 20 s.
bool MetronomeRun::close()
{
    DesktopDriver::closeWindow(m_window);
    const bool ended = m_process.waitForFinished(20000);
    const bool clean =
        ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    if (!clean) {
        // What went wrong is in what the program said last (a sanitizer's report, say).
        const QString how = !ended ? u"did not end within 20 s"_s
                            : m_process.exitStatus() == QProcess::CrashExit
                                ? u"crashed"_s
                                : u"ended with code %1"_s.arg(m_process.exitCode());
        qWarning("the program %s; its last words: %s", qPrintable(how),
                 qPrintable(errorOutput().right(4000)));
    }
    return clean;
}

bool MetronomeRun::waitForEnd(int timeoutMs)
{
    return m_process.waitForFinished(timeoutMs) && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}

// Starts another copy in the same folder and environment while the first may still run. The
// resource limits are set on the first process alone and don't apply here. Returns the exit code,
// or -1 if the copy crashed or had to be killed at the timeout.
int MetronomeRun::runSecondCopy(int timeoutMs) const
{
    QProcess second;
    m_folder.start(second, {}, m_environment, m_unset);
    if (!second.waitForFinished(timeoutMs)) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

// Opens the file anew on each call, to see what the program has written by then. A missing key
// gives an empty string.
QString MetronomeRun::storedSetting(const QString &key) const
{
    const QSettings ini(m_folder.file(u"Config.ini"_s), QSettings::IniFormat);
    return ini.value(u"METRONOME/"_s + key).toString();
}
