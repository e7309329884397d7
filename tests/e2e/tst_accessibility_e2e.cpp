// What a screen reader reads of the real program: the window, its displays and captions, the
// names of the controls that show only a picture, the information message, and the new caption of
// Start/Stop.

#include "../support/desktopdriver.h"
#include "screenreader.h"
#include "windowpoints.h"

#include <QProcess>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kTitle = u"Métronome Kalvetro"_s;

bool hasObject(const ScreenReader::Tree &tree, const QString &role, const QString &name)
{
    return !ScreenReader::find(tree, role, name).isEmpty();
}

bool startHasFocus(const ScreenReader::Tree &tree)
{
    const QList<AccessibleObject> start = ScreenReader::find(tree, u"push button"_s, u"Démarrer"_s);
    return !start.isEmpty() && start.first().states.contains(u"focused"_s);
}

// Whether a screen reader hearing this event says `text`: an announcement of it (Qt 6.8), or a
// notification that shows holding it alone (Orca reads a notification's labels as it shows).
bool says(const AccessibleEvent &event, const QString &text)
{
    if (event.type == u"object:announcement"_s)
        return event.carried == text;
    return event.type == u"object:state-changed:showing"_s && event.detail1 == 1 &&
           event.source.role == u"notification"_s && event.source.name == text &&
           event.labels == QStringList{text};
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void controlIsRead_data();
    void controlIsRead();
    void stylePanelIsReadByItsCaption();
    void informationMessageIsRead();
    void startAndStopAreSpoken();

private:
    std::unique_ptr<ProgramFolder> m_folder;
    QProcess m_program;
    QString m_window;
    ScreenReader::Tree m_tree;
};

// One program for the whole case: starting it is what takes the time, and no test changes it.
void TestAccessibility::initTestCase()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->start(m_program);
    m_window = DesktopDriver::waitForWindow(kTitle, 60000);
    QVERIFY2(!m_window.isEmpty(), "the window did not appear");
    // The last object made is the last one read: the radio buttons of the style.
    m_tree = ScreenReader::waitFor([](const ScreenReader::Tree &tree) {
        return hasObject(tree, u"radio button"_s, u"Style de battement n°4"_s);
    });
    QVERIFY2(hasObject(m_tree, u"radio button"_s, u"Style de battement n°4"_s),
             qPrintable(ScreenReader::describe(m_tree)));
}

void TestAccessibility::cleanupTestCase()
{
    if (m_program.state() == QProcess::NotRunning)
        return;
    DesktopDriver::closeWindow(m_window);
    if (!m_program.waitForFinished(30000)) {
        m_program.kill();
        m_program.waitForFinished();
        QFAIL("the program did not end when its window was closed");
    }
    QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.exitCode(), 0);
}

void TestAccessibility::controlIsRead_data()
{
    QTest::addColumn<QString>("role"); // empty: any role
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // null: not looked at

    QTest::newRow("window title") << QString() << kTitle << QString();
    // The displays: a listener hears the number and what it is.
    QTest::newRow("tempo display")
        << u"text"_s << u"Tempo - Cliquez sur les flèches ci-contre..."_s << u"180"_s;
    QTest::newRow("accent interval display")
        << u"text"_s << u"Temps entre chaque battement"_s << u"04"_s;
    // Captions.
    QTest::newRow("tempo group") << u"panel"_s << u"Réglage Tempo"_s << QString();
    QTest::newRow("accent group") << u"panel"_s << u"Battement"_s << QString();
    QTest::newRow("accent switch") << u"check box"_s << u"Activé"_s << QString();
    QTest::newRow("volume group (its caption ends with a blank)")
        << u"panel"_s << u"Réglage Volume "_s << QString();
    // The group's caption names the group alone (see stylePanelIsReadByItsCaption).
    QTest::newRow("volume group's name, on it alone")
        << QString() << u"Réglage Volume "_s << QString();
    QTest::newRow("style caption") << u"label"_s << u"Choix Style"_s << QString();
    QTest::newRow("start button") << u"push button"_s << u"Démarrer"_s << QString();
    // Controls that show no text are named by their hints. The arrows are read by name only:
    // no standard role fits them.
    QTest::newRow("tempo arrows") << QString()
                                  << u"Cliquez ici pour augmenter ou diminuer le tempo"_s
                                  << QString();
    QTest::newRow("accent interval arrows")
        << QString() << u"Cliquez ici pour préciser le temps entre chaque battement"_s << QString();
    QTest::newRow("volume slider") << u"slider"_s << u"Réglage du Volume"_s << u"55000"_s;
    for (int style = 1; style <= 4; ++style) {
        const QString name = u"Style de battement n°%1"_s.arg(style);
        QTest::addRow("style %d", style) << u"radio button"_s << name << QString();
    }
    QTest::newRow("information icon")
        << u"image"_s << u"Cliquez ici pour lire les instructions"_s << QString();
    QTest::newRow("tempo picture") << u"image"_s << u"Réglage Tempo"_s << QString();
    QTest::newRow("accent picture") << u"image"_s << u"Battement"_s << QString();
    QTest::newRow("volume picture") << u"image"_s << u"Réglage Volume"_s << QString();
    QTest::newRow("beat indicator") << u"image"_s << u"Indicateur de battement"_s << QString();
}

void TestAccessibility::controlIsRead()
{
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QString, text);

    const QList<AccessibleObject> found = ScreenReader::find(m_tree, role, name);
    QVERIFY2(found.size() == 1,
             qPrintable(u"%1 \"%2\" found %3 times in:\n%4"_s.arg(
                 role, name, QString::number(found.size()), ScreenReader::describe(m_tree))));
    if (!text.isNull())
        QCOMPARE(found.first().text, text);
}

// The panel under the style caption, inside the volume group, is read by that caption, not by the
// group's (Qt 6.4 gives it the role "frame", 6.8 "panel").
void TestAccessibility::stylePanelIsReadByItsCaption()
{
    QList<AccessibleObject> named = ScreenReader::find(m_tree, QString(), u"Choix Style"_s);
    named.removeIf([](const AccessibleObject &object) { return object.role == u"label"_s; });
    QVERIFY2(named.size() == 1 &&
                 (named.first().role == u"frame"_s || named.first().role == u"panel"_s),
             qPrintable(ScreenReader::describe(m_tree)));
}

void TestAccessibility::informationMessageIsRead()
{
    // The middle of the information icon.
    DesktopDriver::click(m_window, WindowPoints::kInformation);
    const QString message = DesktopDriver::waitForWindow(u"Information"_s, 60000);
    QVERIFY2(!message.isEmpty(), "no information message appeared");

    const QString firstLine = u"Ce programme est un simple Métronome..."_s;
    const ScreenReader::Tree tree = ScreenReader::waitFor([&firstLine](const auto &read) {
        return hasObject(read, u"dialog"_s, u"Information"_s) &&
               ScreenReader::mentions(read, firstLine);
    });
    QVERIFY2(hasObject(tree, u"dialog"_s, u"Information"_s),
             qPrintable(ScreenReader::describe(tree)));
    QVERIFY2(ScreenReader::mentions(tree, firstLine), qPrintable(ScreenReader::describe(tree)));

    DesktopDriver::key(message, u"Return"_s);
    QTRY_VERIFY_WITH_TIMEOUT(DesktopDriver::windowsTitled(u"Information"_s).isEmpty(), 30000);
    QCOMPARE(m_program.state(), QProcess::Running);
}

// The button keeps the focus when Space presses it, so its new caption has to be told.
void TestAccessibility::startAndStopAreSpoken()
{
    AccessibleEvents events;
    QVERIFY2(events.start({u"object:state-changed:showing"_s, u"object:announcement"_s}),
             "could not listen to the program's events");
    QVERIFY(ScreenReader::act(u"push button"_s, u"Démarrer"_s, u"SetFocus"_s));
    const ScreenReader::Tree focused = ScreenReader::waitFor(startHasFocus);
    QVERIFY2(startHasFocus(focused), qPrintable(ScreenReader::describe(focused)));

    for (const QString &caption : {u"Arrêter"_s, u"Démarrer"_s}) {
        DesktopDriver::key(m_window, u"space"_s);
        const auto said = events.waitFor(
            [&caption](const AccessibleEvent &event) { return says(event, caption); });
        QVERIFY2(said,
                 qPrintable(u"\"%1\" was not said; heard:\n%2"_s.arg(caption, events.describe())));
    }
    // What tells the caption never takes the focus: Space reached the button both times.
    const ScreenReader::Tree after = ScreenReader::read();
    QVERIFY2(startHasFocus(after), qPrintable(ScreenReader::describe(after)));
}

QTEST_GUILESS_MAIN(TestAccessibility)
#include "tst_accessibility_e2e.moc"
