// Every shipped language fits the window: each caption, the title and each line of the
// information message, in the window's font at scale 1, is drawn whole in its place, with
// glyphs from the fonts installed for its script (no empty boxes). The window's layout is fixed,
// so a text that does not fit is shortened in its language file.

#include "files/builtintexts.h"
#include "files/languagefile.h"
#include "files/languagetable.h"
#include "formfixture.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTextLayout>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Where a text of the window is drawn, and so how much room it has.
enum class Place
{
    Caption, // of a group, the switch or the style label: by the control's kind
    ButtonCaption,
    Title,
    InformationLine,
};

// Where the window draws a text of its table; hints are shown in tooltips, which wrap, and
// have no place here.
std::optional<Place> placeOf(const WindowText &text)
{
    switch (text.place) {
    case TextPlace::Caption:
        return Place::Caption;
    case TextPlace::StartCaption:
    case TextPlace::StopCaption:
        return Place::ButtonCaption;
    case TextPlace::WindowTitle:
        return Place::Title;
    case TextPlace::InformationLine:
        return Place::InformationLine;
    case TextPlace::Hint:
    case TextPlace::NamingHint:
        break;
    }
    return std::nullopt;
}

// The control a text is drawn on: the Stop caption shares the Start button, the information
// lines their message.
QString controlOf(const WindowText &text, Place place)
{
    if (place == Place::ButtonCaption)
        return u"Button1"_s;
    if (place == Place::Title)
        return u"Form1"_s;
    if (place == Place::InformationLine)
        return u"information message"_s;
    return text.control.toString();
}

// The information message is at most half the screen wide, less its icon and margins; on a
// screen 1024 pixels wide, a line this long or shorter is never wrapped.
constexpr int kInformationLineWidth = 1024 / 2 - 32 - 48;

QByteArray shippedFile(QStringView name)
{
    QFile file(QStringLiteral(METRONOME_LANGUAGES_DIR) + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The width the control gives its text.
int roomFor(const TForm1 &form, Place place, const QString &control)
{
    if (place == Place::InformationLine)
        return kInformationLineWidth;
    QWidget *widget = control == form.objectName() ? const_cast<TForm1 *>(&form)
                                                   : form.findChild<QWidget *>(control);
    if (widget == nullptr)
        return -1;
    switch (place) {
    case Place::Caption:
        if (auto *group = qobject_cast<QGroupBox *>(widget)) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.textAlignment = group->alignment();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                               QStyle::SC_GroupBoxLabel, group);
            // As far from the right edge as the caption starts from the left one.
            return group->width() - 2 * label.left();
        }
        if (auto *box = qobject_cast<QCheckBox *>(widget)) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        }
        return widget->width(); // a label
    case Place::ButtonCaption: {
        auto *button = static_cast<QPushButton *>(widget);
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return button->style()
            ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
            .width();
    }
    case Place::Title:
        return widget->width();
    case Place::InformationLine:
        break;
    }
    return kInformationLineWidth;
}

// The characters no installed font could draw.
QString undrawable(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QString missing;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun &run : runs) {
        const QList<quint32> glyphs = run.glyphIndexes();
        if (std::find(glyphs.begin(), glyphs.end(), 0U) != glyphs.end())
            missing += u'[' + run.rawFont().familyName() + u']';
    }
    return missing;
}

} // namespace

class TestLanguageFit : public QObject
{
    Q_OBJECT

private slots:
    void textFits_data();
    void textFits();
};

void TestLanguageFit::textFits_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("place");
    QTest::addColumn<QString>("control");
    for (const ShippedLanguage &language : kShippedLanguages) {
        for (std::size_t i = 0; i < kWindowTexts.size(); ++i) {
            const std::optional<Place> place = placeOf(kWindowTexts[i]);
            if (!place)
                continue;
            const int key = static_cast<int>(i) + 1;
            const QString control = controlOf(kWindowTexts[i], *place);
            QTest::addRow("%s %03d (%s)", qPrintable(language.file.toString()), key,
                          qPrintable(control))
                << language.file.toString() << key << static_cast<int>(*place) << control;
        }
    }
}

void TestLanguageFit::textFits()
{
    QFETCH(QString, file);
    QFETCH(int, key);
    QFETCH(int, place);
    QFETCH(QString, control);
    const QByteArray language = shippedFile(file);
    QVERIFY(!language.isEmpty());
    FormFixture fixture("[METRONOME]\r\nLeTempo=120\r\n"_ba, language);
    const QString path = fixture.file(u"Res.gl"_s);
    const QString text = readLanguageFile(path).at(key - 1);
    QVERIFY(!text.isEmpty());

    const QFont font = fixture.form->font();
    QCOMPARE(font.family(), u"Liberation Sans"_s);
    const QString missing = undrawable(text, font);
    QVERIFY2(missing.isEmpty(),
             qPrintable(u"no font draws all of \"%1\": %2"_s.arg(text, missing)));

    const int width = QFontMetrics(font).horizontalAdvance(text);
    const int room = roomFor(*fixture.form, static_cast<Place>(place), control);
    QVERIFY2(
        width <= room,
        qPrintable(
            u"\"%1\" is %2 pixels wide, %3 has room for %4"_s.arg(text).arg(width).arg(control).arg(
                room)));
}

QTEST_MAIN(TestLanguageFit)
#include "tst_languagefit.moc"
