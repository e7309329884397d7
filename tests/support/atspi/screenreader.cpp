/*
 * Answers each question about a running application by running the metronome_atspi_dump tool as a
 * child process and turning its exit status and output into values. A tree comes from read(),
 * which passes the printed lines to parse(), and waitFor() repeats read() until the caller's
 * condition holds. No state is kept between calls: a Tree is a snapshot, so the effect of act()
 * shows only in a tree read afterwards.
 */
#include "screenreader.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// Undoes escaped() of atspidump.cpp in one pass from the left, so an escaped backslash is used up
// before the letter after it is looked at: \\n gives a backslash and an n, not a line feed.
// Separate replacements, one escape at a time, could mix these up.
QString unescaped(QStringView field)
{
    QString result;
    result.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        // A lone backslash at the end has no partner and is kept.
        if (c != u'\\' || i + 1 == field.size()) {
            result += c;
            continue;
        }
        const QChar next = field[++i];
        result += next == u't' ? u'\t' : next == u'n' ? u'\n' : next == u'r' ? u'\r' : next;
    }
    return result;
}

} // namespace

ScreenReader::Tree ScreenReader::parse(const QByteArray &output)
{
    Tree tree;
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        // Split before unescaping: a tab inside a field still reads \t here, so only real
        // separators cut the line.
        const QStringList fields = QString::fromUtf8(line).split(u'\t');
        AccessibleObject object;
        // value() gives an empty string for a missing field, so a short line still yields an
        // object.
        object.role = unescaped(fields.value(0));
        object.name = unescaped(fields.value(1));
        object.text = unescaped(fields.value(2));
        object.description = unescaped(fields.value(3));
        object.states = fields.value(4).split(u',', Qt::SkipEmptyParts);
        tree.append(object);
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
    // No such application (1) and no bus (2) both come out as an empty tree.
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
    // Reads at least once, even with a timeout of 0; the deadline is checked only between reads,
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
    // The arguments are filled in together, so a "%1" inside an object's text stays as it is.
    for (const AccessibleObject &object : tree)
        lines.append(u"%1 | %2 | %3 | %4 | %5"_s.arg(object.role, object.name, object.text,
                                                     object.description, object.states.join(u',')));
    return lines.isEmpty() ? u"(nothing on the accessibility bus)"_s : lines.join(u'\n');
}
