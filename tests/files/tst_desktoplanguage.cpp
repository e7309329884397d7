// The desktop's language as gettext reads it from the environment, and the shipped file for it.

#include "files/desktoplanguage.h"
#include "files/languagetable.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks the two steps that lead from the environment to a language file: desktopLanguages() turns
// four variables into an ordered list of languages, and shippedLanguageFileFor() turns such a list
// into a file name or nothing. Qt Test runs a test once for each row that its _data function adds.
// precedence() changes the environment of the test process itself and does not put it back, so
// each row sets or unsets all four variables. The lookup tests pass their lists directly and do
// not depend on that environment.
class DesktopLanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void precedence_data();
    void precedence();
    void fileForTheLanguage_data();
    void fileForTheLanguage();
    void everyShippedLanguageIsFound();
};

void DesktopLanguageTest::precedence_data()
{
    QTest::addColumn<QByteArray>("language"); // LANGUAGE; null: unset
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcMessages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QStringList>("expected");
    // A default-made QByteArray is null, which precedence() takes as "unset the variable";
    // QByteArray("") is empty but not null and sets the variable to nothing.
    const QByteArray unset;
    QTest::newRow("nothing set") << unset << unset << unset << unset << QStringList();
    QTest::newRow("LANG") << unset << unset << unset << QByteArray("de_DE.UTF-8")
                          << QStringList{u"de_DE.UTF-8"_s};
    QTest::newRow("LC_MESSAGES over LANG")
        << unset << unset << QByteArray("it_IT.UTF-8") << QByteArray("de_DE.UTF-8")
        << QStringList{u"it_IT.UTF-8"_s};
    QTest::newRow("LC_ALL over both")
        << unset << QByteArray("sv_SE.UTF-8") << QByteArray("it_IT.UTF-8")
        << QByteArray("de_DE.UTF-8") << QStringList{u"sv_SE.UTF-8"_s};
    QTest::newRow("empty LC_ALL does not count")
        << unset << QByteArray("") << unset << QByteArray("de_DE.UTF-8")
        << QStringList{u"de_DE.UTF-8"_s};
    // LANGUAGE is split at the colons with its order kept, and the locale comes last with its
    // encoding still on it: three entries and one make four.
    QTest::newRow("LANGUAGE first, then the locale")
        << QByteArray("pt_BR:pt:en") << unset << unset << QByteArray("de_DE.UTF-8")
        << QStringList{u"pt_BR"_s, u"pt"_s, u"en"_s, u"de_DE.UTF-8"_s};
    QTest::newRow("LANGUAGE alone")
        << QByteArray("nl") << unset << unset << unset << QStringList{u"nl"_s};
    // LC_ALL outranks LANG, so the locale is C although LANG names French, and a C locale empties
    // the whole list, the German of LANGUAGE included.
    QTest::newRow("the C locale: no language, LANGUAGE ignored")
        << QByteArray("de") << QByteArray("C") << unset << QByteArray("fr_FR.UTF-8")
        << QStringList();
    QTest::newRow("C.UTF-8 likewise")
        << QByteArray("de") << unset << unset << QByteArray("C.UTF-8") << QStringList();
    QTest::newRow("POSIX likewise")
        << unset << unset << QByteArray("POSIX") << unset << QStringList();
}

void DesktopLanguageTest::precedence()
{
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcMessages);
    QFETCH(QByteArray, lang);
    QFETCH(QStringList, expected);
    const std::pair<const char *, QByteArray> variables[] = {
        {"LANGUAGE", language}, {"LC_ALL", lcAll}, {"LC_MESSAGES", lcMessages}, {"LANG", lang}};
    // A variable left alone would keep the value of the row before, or the one the tests were
    // started with, and change the result.
    for (const auto &[name, value] : variables) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QCOMPARE(desktopLanguages(), expected);
}

void DesktopLanguageTest::fileForTheLanguage_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QString>("file"); // null: none
    QTest::newRow("language and territory") << QStringList{u"de_AT.UTF-8"_s} << u"Deutsch.gl"_s;
    QTest::newRow("language alone") << QStringList{u"ru"_s} << u"Russkiy.gl"_s;
    QTest::newRow("encoding and modifier do not count")
        << QStringList{u"es_ES.ISO-8859-15@euro"_s} << u"Espanol.gl"_s;
    QTest::newRow("Brazilian Portuguese") << QStringList{u"pt_BR.UTF-8"_s} << u"Portugues.gl"_s;
    QTest::newRow("Norwegian under either code") << QStringList{u"no_NO"_s} << u"Norsk.gl"_s;
    QTest::newRow("Bokmål") << QStringList{u"nb_NO.UTF-8"_s} << u"Norsk.gl"_s;
    QTest::newRow("Simplified Chinese") << QStringList{u"zh_CN.UTF-8"_s} << u"Zhongwen.gl"_s;
    // The territory decides for Chinese: zh_CN has a file, zh_TW has none, so a match on "zh"
    // alone would be wrong.
    QTest::newRow("Traditional Chinese is not Simplified")
        << QStringList{u"zh_TW.UTF-8"_s} << QString();
    // The search passes over zh_TW, which has no file, and ends at zh_CN.
    QTest::newRow("the next choice when the first is not shipped")
        << QStringList{u"zh_TW"_s, u"zh_CN"_s, u"en"_s} << u"Zhongwen.gl"_s;
    // No file is the right answer for French, and the "en" after it must not supply one.
    QTest::newRow("French: the program's own texts")
        << QStringList{u"fr_CA.UTF-8"_s, u"en"_s} << QString();
    QTest::newRow("not shipped at all") << QStringList{u"eu_ES.UTF-8"_s} << QString();
    QTest::newRow("nothing asked") << QStringList() << QString();
}

void DesktopLanguageTest::fileForTheLanguage()
{
    QFETCH(QStringList, languages);
    QFETCH(QString, file);
    // "No file" comes back as an empty optional, which value_or() turns into the null string of
    // the rows.
    QCOMPARE(shippedLanguageFileFor(languages).value_or(QString()), file);
}

// Every language but French is found from its own locales.
void DesktopLanguageTest::everyShippedLanguageIsFound()
{
    // Guards the loop below, which would pass without comparing anything if the table were empty.
    QVERIFY(kShippedLanguages.size() >= 20);
    for (const ShippedLanguage &language : kShippedLanguages) {
        // One entry can hold several locales separated by blanks; each is looked up alone, with an
        // encoding added as the environment would have it.
        for (const QStringView locale : language.locales.split(u' ', Qt::SkipEmptyParts)) {
            const std::optional<QString> found =
                shippedLanguageFileFor({locale.toString() + u".UTF-8"_s});
            // The locale "fr" must give no file; any other must lead back to the file of the entry
            // it stands in.
            if (locale == u"fr")
                QVERIFY(!found);
            else
                QCOMPARE(found.value_or(QString()), language.file.toString());
        }
    }
}

QTEST_GUILESS_MAIN(DesktopLanguageTest)
#include "tst_desktoplanguage.moc"
