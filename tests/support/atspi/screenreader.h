#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One object of an application's accessible tree, as a screen reader reads it.
struct AccessibleObject
{
    QString role;        // "push button", "check box", "text", "dialog", ...
    QString name;        // the caption, or the hint of a control that shows none
    QString text;        // the text it holds (a display, a label) or its value (a slider)
    QString description; // the longer hint
    QStringList states;  // the states a listener hears: "checked", "focused"

    bool isChecked() const { return states.contains(QLatin1StringView("checked")); }
};

// What a screen reader reads of a running application, through metronome_atspi_dump on the
// accessibility bus that session.sh started.
class ScreenReader
{
public:
    using Tree = QList<AccessibleObject>;

    // The application's tree now; empty when the application is not on the bus (yet).
    static Tree read(const QString &application = QStringLiteral("metronome"));

    // Reads again until `complete` says the tree has what the caller waits for (the application
    // registers and fills its tree a little after its window shows), or the time runs out.
    // Returns the last tree read either way.
    static Tree waitFor(const std::function<bool(const Tree &)> &complete, int timeoutMs = 30000,
                        const QString &application = QStringLiteral("metronome"));

    // Does what a screen reader's user does: performs `action` ("Press", "Increase"...) on the
    // first object of this role and name. Whether it was found and done.
    static bool act(const QString &role, const QString &name, const QString &action,
                    const QString &application = QStringLiteral("metronome"));

    // The objects with this role (any role when it is empty) and name.
    static QList<AccessibleObject> find(const Tree &tree, const QString &role, const QString &name);
    // Whether some object's name or text contains `part`.
    static bool mentions(const Tree &tree, const QString &part);

    // One object a line, for failure messages.
    static QString describe(const Tree &tree);

    // Parses the tool's output (see atspidump.cpp).
    static Tree parse(const QByteArray &output);
};

// One event a screen reader hears from an application.
struct AccessibleEvent
{
    QString type;    // "object:state-changed:showing", "object:announcement"
    int detail1 = 0; // for a state change: 1 when the state was gained
    QString carried; // the text the event carries (an announcement's)
    AccessibleObject source;
    QStringList labels; // the showing labels the source holds: what a notification reads
};

// Listens to an application's events, as a screen reader does, through metronome_atspi_dump
// --watch, from start() until it is destroyed.
class AccessibleEvents
{
public:
    AccessibleEvents() = default;
    ~AccessibleEvents();
    Q_DISABLE_COPY_MOVE(AccessibleEvents)

    // Starts listening to events of these types; returns once the application sends them (false
    // when it could not listen, or the application is not on the bus).
    bool start(const QStringList &types, const QString &application = QStringLiteral("metronome"));

    // Waits for an event `wanted` accepts among those heard since the last one it returned, or
    // until the time runs out.
    std::optional<AccessibleEvent>
    waitFor(const std::function<bool(const AccessibleEvent &)> &wanted, int timeoutMs = 60000);

    // Every event heard, one a line, for failure messages.
    QString describe() const;

    // Parses one line of the tool's output.
    static AccessibleEvent parse(const QByteArray &line);

private:
    // Takes in the lines the tool wrote, waiting for more at most `timeoutMs`.
    void readLines(int timeoutMs);

    QProcess m_tool;
    QByteArray m_partial;      // the start of a line not ended yet
    QList<QByteArray> m_lines; // lines not parsed yet
    QList<AccessibleEvent> m_heard;
    qsizetype m_looked = 0; // events already given to waitFor
};
