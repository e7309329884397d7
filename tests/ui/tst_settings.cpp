// The settings file as the window reads it at creation and writes it when it closes.

#include "formfixture.h"
#include "ui/updown.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds the file with the keys in the order and the line ends the window writes, so it serves
// both as input and as expected output. The numbers are not checked, which lets rows pass values
// out of range.
QByteArray savedFile(int tempo, const char *accent, int interval, int volume, int style)
{
    return "[METRONOME]\r\nLeTempo=" + QByteArray::number(tempo) + "\r\nBattActif=" + accent +
           "\r\nBattement=" + QByteArray::number(interval) +
           "\r\nLeVolume=" + QByteArray::number(volume) + "\r\nStyle=" + QByteArray::number(style) +
           "\r\n";
}

// Whether exactly the radio button of `style` is checked.
bool onlyStyleChecked(const TForm1 &form, int style)
{
    // Compares every button with its own number, so a second checked button fails as surely as a
    // missing one.
    return form.RadioButton1->isChecked() == (style == 1) &&
           form.RadioButton2->isChecked() == (style == 2) &&
           form.RadioButton3->isChecked() == (style == 3) &&
           form.RadioButton4->isChecked() == (style == 4);
}

} // namespace

// The tests give the fixture a settings text, look at what the window shows, close the window,
// since closing is what saves, and compare the written file byte for byte. A wrong value is
// corrected on loading, so the corrected value is what the next save writes.
class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadShowSave_data();
    void loadShowSave();
    void otherKeysSurviveAndSavingTwiceIsStable();
    void failedSaveWarnsAndCloses();
    void volumeSetElsewhereIsTheSetting();
};

void TestSettings::loadShowSave_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("tempo");
    QTest::addColumn<bool>("accentOn");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("style");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("as shipped") << savedFile(180, "non", 4, 55000, 1) << u"180"_s << false
                                << u"04"_s << 55000 << 1 << savedFile(180, "non", 4, 55000, 1);
    // With nothing to read, each number falls to the low end of its control: tempo 29, interval 1,
    // volume 0. Closing then writes a complete section.
    QTest::newRow("no file at all: the selectors' low ends, silence")
        << QByteArray() << u"029"_s << false << u"01"_s << 0 << 1 << savedFile(29, "non", 1, 0, 1);
    QTest::newRow("accent on, style 3")
        << savedFile(120, "oui", 3, 1000, 3) << u"120"_s << true << u"03"_s << 1000 << 3
        << savedFile(120, "oui", 3, 1000, 3);
    // The accent is on only for the exact word "oui". Anything else counts as off and is saved as
    // "non".
    QTest::newRow("\"Oui\" is not \"oui\"")
        << savedFile(120, "Oui", 3, 1000, 2) << u"120"_s << false << u"03"_s << 1000 << 2
        << savedFile(120, "non", 3, 1000, 2);
    QTest::newRow("style 7 leaves style 1")
        << savedFile(120, "oui", 3, 1000, 7) << u"120"_s << true << u"03"_s << 1000 << 1
        << savedFile(120, "oui", 3, 1000, 1);
    // Loading clamps to the arrows' own range, whose end is 401, and does not wrap to 30 as a step
    // would. The 401 is saved as it stands.
    QTest::newRow("tempo 500 shows the upper end")
        << savedFile(500, "non", 4, 100, 1) << u"401"_s << false << u"04"_s << 100 << 1
        << savedFile(401, "non", 4, 100, 1);
    // The volume is clamped and not cut to 16 bits as the tempo is: 70000 gives 65535, where
    // cutting would give 70000 - 65536 = 4464.
    QTest::newRow("volume above the range")
        << savedFile(180, "non", 4, 70000, 1) << u"180"_s << false << u"04"_s << 65535 << 1
        << savedFile(180, "non", 4, 65535, 1);
    QTest::newRow("negative volume") << savedFile(180, "non", 4, -5, 1) << u"180"_s << false
                                     << u"04"_s << 0 << 1 << savedFile(180, "non", 4, 0, 1);
    // The interval is cut the same way: 65540 - 65536 = 4.
    QTest::newRow("tempo taken as 16 bits: 65716 is 180")
        << savedFile(65716, "non", 65540, 1, 4) << u"180"_s << false << u"04"_s << 1 << 4
        << savedFile(180, "non", 4, 1, 4);
    // The 16 bits are signed, so 32768 turns negative and is held at 29, not at the upper end. The
    // interval 13 is held at 12.
    QTest::newRow("16 bits: 32768 is -32768, the low end")
        << savedFile(32768, "non", 13, 1, 4) << u"029"_s << false << u"12"_s << 1 << 4
        << savedFile(29, "non", 12, 1, 4);
    // Section and key names match in any case, and $B4 and 0x0c are read as 180 and 12. Saving
    // replaces only the values: the file's own spelling, the blank before the equals sign and its
    // plain line feeds stay, and the two absent keys are added at the end of the section.
    QTest::newRow("hexadecimal and blanks") << QByteArray("[metronome]\nletempo = $B4\n"
                                                          "BATTEMENT=0x0c\nLeVolume=\" 77 \"\n")
                                            << u"180"_s << false << u"12"_s << 0 << 1
                                            << QByteArray("[metronome]\nletempo =180\n"
                                                          "BATTEMENT=12\nLeVolume=0\n"
                                                          "BattActif=non\nStyle=1\n");
    // The length is given because the first byte is zero, and without it the array would end
    // there. The section header has no closing bracket, so it does not count as a section: the
    // bytes are kept, and a new section follows after an empty line.
    const QByteArray garbage("\x00\xff[METRONOME\nLeTempo==12x\n", 26);
    QTest::newRow("garbage") << garbage << u"029"_s << false << u"01"_s << 0 << 1
                             << garbage + "\n" +
                                    savedFile(29, "non", 1, 0, 1).replace("\r\n", "\n");
}

void TestSettings::loadShowSave()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, tempo);
    QFETCH(bool, accentOn);
    QFETCH(QString, interval);
    QFETCH(int, volume);
    QFETCH(int, style);
    QFETCH(QByteArray, saved);

    FormFixture fixture(file);
    TForm1 &form = *fixture.form;
    QCOMPARE(form.MaskEdit1->text(), tempo);
    QCOMPARE(form.CheckBox1->isChecked(), accentOn);
    QCOMPARE(form.MaskEdit2->text(), interval);
    QCOMPARE(form.TrackBar1->value(), volume);
    QVERIFY2(onlyStyleChecked(form, style), qPrintable(QString::number(style)));
    QCOMPARE(fixture.sounds.volumes.last(), quint16(volume));
    // Loading a tempo leaves the beat timer's interval at 1000, whatever the row's tempo.
    QCOMPARE(form.Timer1->interval(), 1000); // the period is set by Start and the steps

    // Closing writes the file, so it must come before the read below.
    QVERIFY(form.close());
    QCOMPARE(fixture.read(u"Config.ini"_s), saved);
}

void TestSettings::otherKeysSurviveAndSavingTwiceIsStable()
{
    const QByteArray mine = "; my notes\r\n[Other]\r\nKeep=me\r\n\r\n[METRONOME]\r\n"
                            "LeTempo=90\r\nMine=1\r\n";
    // LeTempo goes from 90 to 91 in its own place, the foreign section, comment and key stay, and
    // the four absent keys follow the last key of the section.
    FormFixture fixture(mine);
    fixture.form->UpDown1->step(UpDown::Direction::Up);
    QVERIFY(fixture.form->close());
    const QByteArray once = fixture.read(u"Config.ini"_s);
    QCOMPARE(once, "; my notes\r\n[Other]\r\nKeep=me\r\n\r\n[METRONOME]\r\nLeTempo=91\r\nMine=1\r\n"
                   "BattActif=non\r\nBattement=1\r\nLeVolume=0\r\nStyle=1\r\n");

    // A second window loads the first one's output and changes nothing, so saving must give back
    // the same bytes.
    FormFixture again(once);
    QVERIFY(again.form->close());
    QCOMPARE(again.read(u"Config.ini"_s), once);
}

void TestSettings::failedSaveWarnsAndCloses()
{
    FormFixture fixture(savedFile(120, "oui", 3, 1000, 3));
    // A folder where the file should be: nothing can be written there, even by root.
    const QString path = fixture.file(u"Config.ini"_s);
    QFile::remove(path);
    QVERIFY(QDir().mkdir(path));

    fixture.form->show();
    ShownMessage message;
    // The answer is arranged before closing, because the message appears during close() and needs
    // an answer for the call to return.
    answerNextMessage(message, this);
    QVERIFY(fixture.form->close()); // the window closes after the message
    QVERIFY(message.shown);
    QCOMPARE(message.title, QCoreApplication::applicationName());
    QCOMPARE(message.text, u"Impossible d'écrire dans "_s + path + u'.');
    QCOMPARE(fixture.sounds.beeps, QList<SoundService::Beep>{SoundService::Beep::Error});
    QVERIFY(QFileInfo(path).isDir());
}

// The desktop's mixer gave our stream another level: the slider shows it and it is saved; the
// window stops listening when it goes.
void TestSettings::volumeSetElsewhereIsTheSetting()
{
    FormFixture fixture(savedFile(120, "non", 4, 55000, 1));
    QVERIFY(fixture.sounds.volumeListener);
    // Calls the listener the window registered, as the sound service does when the level changes
    // from outside.
    fixture.sounds.volumeListener(13107);
    QCOMPARE(fixture.form->TrackBar1->value(), 13107);
    QVERIFY(fixture.form->close());
    QCOMPARE(fixture.read(u"Config.ini"_s), savedFile(120, "non", 4, 13107, 1));
    // Destroys the window while the sound service lives on. A listener left behind would then call
    // into a window that is gone.
    fixture.form.reset();
    QVERIFY(!fixture.sounds.volumeListener);
}

// Makes this file a program of its own, with the application object that widgets need. The moc
// file is included after it because the class with Q_OBJECT is declared in this source file, not
// in a header.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
