#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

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
