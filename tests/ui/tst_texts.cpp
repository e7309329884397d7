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
    void fullLanguageFile();
    void partialLanguageFileBlanksTheRest();
    void textsShownAsWritten_data();
    void textsShownAsWritten();
    void languageFileRemovedWhileRunning();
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

void TestTexts::fullLanguageFile()
{
    FormFixture fixture("", languageFile(allKeys()));
    TForm1 &form = *fixture.form;
    auto nameOf = [](QObject *object) {
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    for (std::size_t i = 0; i < kWindowTexts.size(); ++i) {
        const WindowText &place = kWindowTexts[i];
        const QString expected = text(static_cast<int>(i) + 1);
        auto *control = form.findChild<QWidget *>(place.control.toString());
        switch (place.place) {
        case TextPlace::Caption:
        case TextPlace::StartCaption:
            QCOMPARE(nameOf(control), expected);
            break;
        case TextPlace::NamingHint:
            QCOMPARE(nameOf(control), expected);
            [[fallthrough]];
        case TextPlace::Hint:
            QCOMPARE(control->toolTip(), expected);
            break;
        case TextPlace::WindowTitle:
            QCOMPARE(form.windowTitle(), expected);
            break;
        case TextPlace::StopCaption:
        case TextPlace::InformationLine:
            break; // below
        }
        if (!place.picture.isEmpty())
            QCOMPARE(nameOf(form.findChild<QWidget *>(place.picture.toString())), expected);
    }
    // Not translated.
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
