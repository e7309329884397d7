// The program's message box: title, text, icon, one OK button for Enter and Esc, placement.

#include "ui/messagedialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// Builds message boxes directly and checks what they hold, how they close and where they stand.
// contents reads a box that is never shown; keysClose runs one modally and lets a timer press the
// key, once for Enter and once for Esc; the last test shows one with a long text and measures its
// frame against the screen.
class TestMessageDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contents();
    void keysClose_data();
    void keysClose();
    void longTextWrapsWithinHalfTheScreen();
};

void TestMessageDialog::contents()
{
    MessageDialog dialog(
        MessageDialog::Kind::Warning, MessageDialog::titleFor(MessageDialog::Kind::Warning),
        u"Le fichier PDK.dll est introuvable !\r\nMerci de réinstaller ce logiciel."_s);
    QCOMPARE(dialog.windowTitle(), u"Avertissement"_s);
    QCOMPARE(MessageDialog::titleFor(MessageDialog::Kind::Information), u"Information"_s);
    QVERIFY(dialog.isModal());
    auto *text = dialog.findChild<QLabel *>(u"text"_s);
    QVERIFY(text);
    // Only the first line is compared, which leaves open how the line break is kept.
    QVERIFY(text->text().startsWith(u"Le fichier PDK.dll est introuvable !"_s));
    QVERIFY(!dialog.findChild<QLabel *>(u"icon"_s)->pixmap().isNull());
    const QList<QPushButton *> buttons = dialog.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->text(), u"OK"_s);
}

void TestMessageDialog::keysClose_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void TestMessageDialog::keysClose()
{
    QFETCH(int, key);
    MessageDialog dialog(MessageDialog::Kind::Information, u"Information"_s, u"Bonjour"_s);
    // Queued before exec, which blocks until the box closes: the key is pressed once its event
    // loop runs. Without a focused widget the key goes to the box itself.
    QTimer::singleShot(0, &dialog, [&dialog, key] {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog,
                        Qt::Key(key));
    });
    bool keyIgnored = false; // the safety net closed it
    // Without this, an ignored key would leave exec waiting. The timer is tied to the dialog, so
    // it does not fire once the box is gone.
    QTimer::singleShot(5000, &dialog, [&dialog, &keyIgnored] {
        keyIgnored = true;
        dialog.reject();
    });
    dialog.exec();
    QVERIFY(!keyIgnored);
}

void TestMessageDialog::longTextWrapsWithinHalfTheScreen()
{
    const QString sentence = u"Un texte assez long pour dépasser la moitié de l'écran. "_s;
    // About 1680 characters, far too wide for one line.
    MessageDialog dialog(MessageDialog::Kind::Error, u"metronome"_s, sentence.repeated(30));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame counts too: on a screen 1024 wide, the limit is 512 with borders.
    QVERIFY2(dialog.frameGeometry().width() <= screen.width() / 2,
             qPrintable(QString::number(dialog.frameGeometry().width())));
    QVERIFY(dialog.findChild<QLabel *>(u"text"_s)->wordWrap());
    // Two pixels of play for halved odd sizes.
    QVERIFY(qAbs(dialog.frameGeometry().center().x() - screen.center().x()) <= 2);
    QVERIFY(qAbs(dialog.frameGeometry().center().y() - screen.center().y()) <= 2);
}

QTEST_MAIN(TestMessageDialog)
#include "tst_messagedialog.moc"
