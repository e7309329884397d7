/*
 * Runs the dump tool as a child process and turns its output into objects and events. ScreenReader
 * starts a fresh process for each read or action, so its trees are independent snapshots.
 * AccessibleEvents keeps one process running: start() waits for its ready line, waitFor() then
 * moves complete lines from the pipe through m_lines into m_heard. Both sides share the same field
 * layout, one record a line with tabs between the fields.
 */
#include "screenreader.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Undoes the tool's escapes after the split, so that a tab or line break inside a text doesn't
// pass for a separator. A backslash followed by t, n or r gives the control character, and before
// any other character it is dropped: two backslashes give one. A backslash that ends the field
// stays.
QString unescaped(QStringView field)
{
    QString result;
    result.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c != u'\\' || i + 1 == field.size()) {
            result += c;
            continue;
        }
        const QChar next = field[++i];
        result += next == u't' ? u'\t' : next == u'n' ? u'\n' : next == u'r' ? u'\r' : next;
    }
    return result;
}

// The five fields of an object, from `first` on.
AccessibleObject objectFrom(const QStringList &fields, qsizetype first)
{
    AccessibleObject object;
    // value() gives an empty string past the end, so a short line yields empty fields rather than
    // an assertion.
    object.role = unescaped(fields.value(first));
    object.name = unescaped(fields.value(first + 1));
    object.text = unescaped(fields.value(first + 2));
    object.description = unescaped(fields.value(first + 3));
    object.states = fields.value(first + 4).split(u',', Qt::SkipEmptyParts);
    return object;
}

QString describeObject(const AccessibleObject &object)
{
    // One arg() call with all the strings fills the places in a single pass, so a "%1" inside a
    // caption is not replaced in turn.
    return u"%1 | %2 | %3 | %4 | %5"_s.arg(object.role, object.name, object.text,
                                           object.description, object.states.join(u','));
}

} // namespace

ScreenReader::Tree ScreenReader::parse(const QByteArray &output)
{
    Tree tree;
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray &line : lines) {
        // Output that ends in a line break splits into a last empty piece, which would otherwise
        // become an object without role or name.
        if (!line.isEmpty())
            tree.append(objectFrom(QString::fromUtf8(line).split(u'\t'), 0));
    }
    return tree;
}

ScreenReader::Tree ScreenReader::read(const QString &application)
{
    QProcess tool;
    tool.start(QStringLiteral(METRONOME_ATSPI_DUMP), {u"--app"_s, application});
    // Generous: each call of the tool may wait for a busy application.
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return {};
    return parse(tool.readAllStandardOutput());
}

bool ScreenReader::act(const QString &role, const QString &name, const QString &action,
                       const QString &application)
{
    QProcess tool;
    tool.start(QStringLiteral(METRONOME_ATSPI_DUMP),
               {u"--app"_s, application, u"--do"_s, role, name, action});
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

ScreenReader::Tree ScreenReader::waitFor(const std::function<bool(const Tree &)> &complete,
                                         int timeoutMs, const QString &application)
{
    QDeadlineTimer deadline(timeoutMs);
    Tree tree;
    // Reads at least once, even with no time given. The deadline is only looked at between reads,
    // so a slow read can overrun it.
    do {
        tree = read(application);
        if (complete(tree))
            break;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return tree;
}

QList<AccessibleObject> ScreenReader::find(const Tree &tree, const QString &role,
                                           const QString &name)
{
    QList<AccessibleObject> found;
    for (const AccessibleObject &object : tree) {
        // Only the role has a wildcard: an empty name matches just the objects without one.
        if ((role.isEmpty() || object.role == role) && object.name == name)
            found.append(object);
    }
    return found;
}

bool ScreenReader::mentions(const Tree &tree, const QString &part)
{
    return std::any_of(tree.cbegin(), tree.cend(), [&part](const AccessibleObject &object) {
        return object.name.contains(part) || object.text.contains(part);
    });
}

QString ScreenReader::describe(const Tree &tree)
{
    QStringList lines;
    for (const AccessibleObject &object : tree)
        lines.append(describeObject(object));
    return lines.isEmpty() ? u"(nothing on the accessibility bus)"_s : lines.join(u'\n');
}

AccessibleEvents::~AccessibleEvents()
{
    // Never started, or ended already: there is no one to wait for.
    if (m_tool.state() == QProcess::NotRunning)
        return;
    // The tool ends with its input.
    m_tool.closeWriteChannel();
    if (!m_tool.waitForFinished(30000)) {
        m_tool.kill();
        m_tool.waitForFinished();
    }
}

bool AccessibleEvents::start(const QStringList &types, const QString &application)
{
    QStringList arguments = {u"--app"_s, application};
    for (const QString &type : types)
        arguments << u"--watch"_s << type;
    m_tool.start(QStringLiteral(METRONOME_ATSPI_DUMP), arguments);
    if (!m_tool.waitForStarted(60000))
        return false;
    // Generous: the tool asks the application, which may be busy.
    QDeadlineTimer deadline(60000);
    // Waits in slices of a second, so that a tool that ends early is noticed before the minute is
    // over.
    while (m_lines.isEmpty() && m_tool.state() == QProcess::Running && !deadline.hasExpired())
        readLines(1000);
    // The first line is taken out whatever it says, so waitFor() doesn't parse it as an event.
    return !m_lines.isEmpty() && m_lines.takeFirst() == "ready";
}

void AccessibleEvents::readLines(int timeoutMs)
{
    // waitForReadyRead() waits for new data even while unread data is buffered, so it is called
    // only when there is none.
    if (m_tool.bytesAvailable() == 0)
        m_tool.waitForReadyRead(timeoutMs);
    m_partial += m_tool.readAllStandardOutput();
    qsizetype end;
    // A read may end in mid-line: "ab\ncd" adds "ab" to m_lines and keeps "cd" until its line
    // break arrives.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(m_partial.left(end));
        m_partial.remove(0, end + 1);
    }
}

std::optional<AccessibleEvent>
AccessibleEvents::waitFor(const std::function<bool(const AccessibleEvent &)> &wanted, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (!m_lines.isEmpty())
            m_heard.append(parse(m_lines.takeFirst()));
        // m_looked moves on before `wanted` is asked, so a rejected event is not offered to a
        // later call either. With three events heard and the second accepted, the next call begins
        // at the third.
        while (m_looked < m_heard.size()) {
            const AccessibleEvent &event = m_heard.at(m_looked++);
            if (wanted(event))
                return event;
        }
        // Checked after the events at hand, so those already read count even when the time has run
        // out.
        if (deadline.hasExpired() || m_tool.state() != QProcess::Running)
            return std::nullopt;
        readLines(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)));
    }
}

QString AccessibleEvents::describe() const
{
    QStringList lines;
    for (const AccessibleEvent &event : m_heard)
        lines.append(u"%1 (%2) \"%3\" from %4, labels: %5"_s.arg(
            event.type, QString::number(event.detail1), event.carried, describeObject(event.source),
            event.labels.join(u" / ")));
    return lines.isEmpty() ? u"(no event heard)"_s : lines.join(u'\n');
}

AccessibleEvent AccessibleEvents::parse(const QByteArray &line)
{
    const QStringList fields = QString::fromUtf8(line).split(u'\t');
    AccessibleEvent event;
    event.type = unescaped(fields.value(0));
    event.detail1 = fields.value(1).toInt();
    event.carried = unescaped(fields.value(2));
    event.source = objectFrom(fields, 3);
    // Type, detail and carried text take fields 0 to 2, the source 3 to 7; what remains are
    // labels, so ten fields give two.
    for (qsizetype i = 8; i < fields.size(); ++i)
        event.labels.append(unescaped(fields.at(i)));
    return event;
}
