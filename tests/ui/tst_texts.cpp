// The language file, the Start/Stop captions and the information message.

#include "files/builtintexts.h"
#include "formfixture.h"
#include "ui/image.h"
#include "ui/updown.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

// A language file whose every text names its key, "€" and "œ" included (Windows-1252 bytes).
QByteArray languageFile(const QList<int> &keys)
{
    QByteArray file = "[CAPTIONS]\r\n";
    for (const int key : keys)
        file += QByteArray::number(key).rightJustified(3, '0') + "=T" + QByteArray::number(key) +
                " \x80\x9c\r\n";
    return file;
}

QString text(int key)
{
    return u"T"_s + QString::number(key) + u" €œ"_s;
}

QList<int> allKeys()
{
    QList<int> keys;
    for (int key = 1; key <= 26; ++key)
        keys << key;
    return keys;
}

// What of its control a text is.
enum class Shows
{
    Caption,     // what it shows: its screen-reader name too
    Hint,        // its hint, beside a caption of its own
    NameAndHint, // its hint, and its name as it shows no text
};

const QString kFrenchMessage = u"Ce programme est un simple Métronome...\r\n"
                               u"Réglez le Tempo, activez ou non le Battement\r\n"
                               u"tous les X temps en choisissant son style,\r\n"
                               u"ajustez le volume puis cliquez sur Démarrer !\r\n\r\n"
                               u"Pendorak | https://pendorak.example/metronome\r\n\r\n"
                               u"NB : laissez la souris sur un élément pour\r\n"
                               u"en avoir une brève description."_s;

} // namespace

class TestTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutLanguageFile();
    void fullLanguageFile_data();
    void fullLanguageFile();
    void fullLanguageFileKeptTexts();
    void partialLanguageFileBlanksTheRest();
    void textsShownAsWritten_data();
    void textsShownAsWritten();
    void languageFileRemovedWhileRunning();
    void informationKey_data();
    void informationKey();
};

void TestTexts::withoutLanguageFile()
{
    FormFixture fixture("[METRONOME]\r\nLeTempo=180\r\n");
    TForm1 &form = *fixture.form;
    QCOMPARE(form.windowTitle(), u"Métronome Kalvetro"_s);
    QCOMPARE(form.Button1->text(), u"Démarrer"_s);
    QVERIFY(form.texts().StartCaption.isEmpty()); // filled by the first click

    form.Button1Click();
    QCOMPARE(form.Button1->text(), u"Arrêter"_s);
    form.Button1Click();
    QCOMPARE(form.Button1->text(), u"Démarrer"_s);

    ShownMessage message;
    answerNextMessage(message, this);
    form.Image7Click();
    QVERIFY(message.shown);
    QCOMPARE(message.title, u"Information"_s);
    QCOMPARE(message.text, kFrenchMessage);
    QCOMPARE(fixture.sounds.beeps, {SoundService::Beep::Information});
}

void TestTexts::informationKey_data()
{
    QTest::addColumn<int>("closingKey");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

// F1 opens the message the "i" opens, a key closes it, and a screen reader names F1 on the "i".
void TestTexts::informationKey()
{
    QFETCH(int, closingKey);
    FormFixture fixture("[METRONOME]\r\nLeTempo=180\r\n");
    TForm1 &form = *fixture.form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    ShownMessage message;
    bool closedByKey = false;
    QObject answering; // no answer left waiting once the test ends
    QTimer::singleShot(0, &answering, [&message, &closedByKey, closingKey] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        message.shown = true;
        message.text = box->findChild<QLabel *>(u"text"_s)->text();
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == box ? focus : box, Qt::Key(closingKey));
        closedByKey = !box->isVisible();
        box->close(); // when the key failed, so that the test goes on
    });
    QTest::keyClick(form.Button1, Qt::Key_F1);
    QVERIFY(message.shown);
    QVERIFY(closedByKey);
    QCOMPARE(message.text, kFrenchMessage);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(fixture.sounds.beeps, {SoundService::Beep::Information});

    const QString description =
        QAccessible::queryAccessibleInterface(form.Image7)->text(QAccessible::Description);
    QVERIFY2(description.contains(u"F1"_s), qPrintable(description));
}

void TestTexts::fullLanguageFile_data()
{
    // Where each key of the language file shows, written out from the window's design: the
    // control, the role a screen reader gives it, and what of it the text is. A picture that
    // stands for a group is named after the group's caption.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("shows");
    QTest::addColumn<QString>("picture");
    const auto row = [](int key, const char *control, QAccessible::Role role, Shows shows,
                        const char *picture = "") {
        QTest::addRow("%03d %s", key, control)
            << key << QString::fromLatin1(control) << static_cast<int>(role)
            << static_cast<int>(shows) << QString::fromLatin1(picture);
    };
    row(1, "Tempo", QAccessible::Grouping, Shows::Caption, "Image2");
    row(2, "Beat", QAccessible::Grouping, Shows::Caption, "Image1");
    row(3, "CheckBox1", QAccessible::CheckBox, Shows::Caption);
    row(4, "Volume", QAccessible::Grouping, Shows::Caption, "Image3");
    row(5, "Label8", QAccessible::StaticText, Shows::Caption);
    row(6, "Button1", QAccessible::Button, Shows::Caption);
    row(8, "MaskEdit1", QAccessible::EditableText, Shows::NameAndHint);
    row(9, "UpDown1", QAccessible::SpinBox, Shows::NameAndHint);
    row(10, "CheckBox1", QAccessible::CheckBox, Shows::Hint);
    row(11, "MaskEdit2", QAccessible::EditableText, Shows::NameAndHint);
    row(12, "UpDown2", QAccessible::SpinBox, Shows::NameAndHint);
    row(13, "TrackBar1", QAccessible::Slider, Shows::NameAndHint);
    row(14, "RadioButton1", QAccessible::RadioButton, Shows::NameAndHint);
    row(15, "RadioButton2", QAccessible::RadioButton, Shows::NameAndHint);
    row(16, "RadioButton3", QAccessible::RadioButton, Shows::NameAndHint);
    row(17, "RadioButton4", QAccessible::RadioButton, Shows::NameAndHint);
    row(18, "Image7", QAccessible::Graphic, Shows::NameAndHint);
    row(19, "Button1", QAccessible::Button, Shows::Hint);
    row(26, "Form1", QAccessible::Window, Shows::Caption);
}

void TestTexts::fullLanguageFile()
{
    QFETCH(int, key);
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(int, shows);
    QFETCH(QString, picture);
    FormFixture fixture("", languageFile(allKeys()));
    TForm1 &form = *fixture.form;
    QWidget *widget = control == form.objectName() ? &form : form.findChild<QWidget *>(control);
    QVERIFY(widget != nullptr);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QCOMPARE(static_cast<int>(accessible->role()), role);
    if (static_cast<Shows>(shows) != Shows::Hint)
        QCOMPARE(accessible->text(QAccessible::Name), text(key));
    if (static_cast<Shows>(shows) != Shows::Caption)
        QCOMPARE(widget->toolTip(), text(key));
    if (!picture.isEmpty()) {
        QWidget *image = form.findChild<QWidget *>(picture);
        QCOMPARE(QAccessible::queryAccessibleInterface(image)->text(QAccessible::Name), text(key));
    }
}

// The texts the program keeps rather than shows at once: the Stop caption and the information
// message; and the captions the file does not cover.
void TestTexts::fullLanguageFileKeptTexts()
{
    FormFixture fixture("", languageFile(allKeys()));
    TForm1 &form = *fixture.form;
    QCOMPARE(form.Label6->text(), u"nformation"_s);
    QCOMPARE(form.Label3->text(), u"-          +"_s);

    form.Button1Click();
    QCOMPARE(form.Button1->text(), text(7));

    ShownMessage message;
    answerNextMessage(message, this);
    form.Image7Click();
    QCOMPARE(message.text, text(20) + u"\r\n" + text(21) + u"\r\n" + text(22) + u"\r\n" + text(23) +
                               u"\r\n\r\nPendorak | https://pendorak.example/metronome"
                               u"\r\n\r\n" +
                               text(24) + u"\r\n" + text(25));
}

void TestTexts::partialLanguageFileBlanksTheRest()
{
    FormFixture fixture("", languageFile({1, 2, 20}));
    TForm1 &form = *fixture.form;
    QCOMPARE(form.Tempo->title(), text(1));
    QCOMPARE(form.CheckBox1->text(), QString());
    QCOMPARE(form.UpDown1->toolTip(), QString());
    QCOMPARE(form.windowTitle(), QString());
    QCOMPARE(form.Button1->text(), QString());

    // Both captions empty: every click takes the first branch, the timer still toggles.
    form.Button1Click();
    QVERIFY(form.Timer1->isEnabled());
    QCOMPARE(form.Button1->text(), QString());
    form.Button1Click();
    QVERIFY(!form.Timer1->isEnabled());

    // The credit line and its empty lines stay whatever the file says.
    ShownMessage message;
    answerNextMessage(message, this);
    form.Image7Click();
    QCOMPARE(message.text, text(20) + u"\r\n\r\n\r\n\r\n\r\nPendorak | "
                                      u"https://pendorak.example/metronome\r\n\r\n\r\n"_s);
}

void TestTexts::textsShownAsWritten_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("markup") << "<b>gras</b> <i>x"_ba;
    QTest::newRow("entity and shortcut marks") << "&amp; &D\xE9marrer &&"_ba;
    QTest::newRow("picture of an endless file") << "<img src=/dev/zero>"_ba;
    QTest::newRow("modified-document mark") << "a [*] b [*][*]"_ba;
    QTest::newRow("blanks inside") << "a  b\tc"_ba;
}

// Every text from the language file reads back, as a screen reader reads it, exactly as written:
// no markup, no shortcut mark, no title placeholder. The hint too, as it shows on screen.
void TestTexts::textsShownAsWritten()
{
    QFETCH(QByteArray, value);
    QByteArray file = "[CAPTIONS]\r\n";
    for (int key = 1; key <= 26; ++key)
        file += QByteArray::number(key).rightJustified(3, '0') + '=' +
                (key == 7 ? "Stop"_ba : value) + "\r\n";
    FormFixture fixture("", file);
    TForm1 &form = *fixture.form;
    const QString expected = QString::fromLatin1(value);

    auto nameOf = [](QObject *object) {
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    for (QWidget *widget :
         QList<QWidget *>{&form, form.Tempo, form.Beat, form.CheckBox1, form.Volume, form.Label8,
                          form.Button1, form.UpDown1, form.Image7})
        QCOMPARE(nameOf(widget), expected);
    QCOMPARE(QAccessible::queryAccessibleInterface(form.CheckBox1)->text(QAccessible::Description),
             expected);

    // Start and Stop still tell their captions apart.
    form.Button1Click();
    QCOMPARE(nameOf(form.Button1), u"Stop"_s);
    form.Button1Click();
    QCOMPARE(nameOf(form.Button1), expected);
    QVERIFY(!form.Timer1->isEnabled());

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), form.UpDown1->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(form.UpDown1, &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    QCOMPARE(shown.toPlainText(), expected);
    QToolTip::hideText();
}

void TestTexts::languageFileRemovedWhileRunning()
{
    FormFixture fixture("", languageFile(allKeys()));
    TForm1 &form = *fixture.form;
    QVERIFY(QFile::remove(fixture.file(u"Res.gl"_s)));

    ShownMessage message;
    answerNextMessage(message, this);
    form.Image7Click();
    QCOMPARE(message.text, kFrenchMessage);

    // The translated caption is no longer the start caption: the click puts the beat at rest
    // while the timer starts, and from then on the caption shows the opposite of the state.
    form.Button1Click();
    QCOMPARE(form.Button1->text(), u"Démarrer"_s);
    QVERIFY(form.Timer1->isEnabled());
    form.Button1Click();
    QCOMPARE(form.Button1->text(), u"Arrêter"_s);
    QVERIFY(!form.Timer1->isEnabled());
}

QTEST_MAIN(TestTexts)
#include "tst_texts.moc"
