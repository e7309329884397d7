/*
 * Checks how language files are read, from raw bytes to the 26 texts and the information message
 * built from six lines. The tests that need a file of their own write Res.gl into a temporary
 * folder and read it back, while the shipped files are read where they lie. Encoding comes first
 * in that path, because the same bytes give other texts as UTF-8 than as Windows-1252. The
 * functions ending in _data fill tables, and Qt Test runs the matching test once for each row.
 */
#include "files/builtintexts.h"
#include "files/languagefile.h"
#include "files/languagetable.h"
#include "files/textencoding.h"
#include "files/windows1252.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString shippedLanguageFile(const QString &name)
{
    return QString::fromUtf8(METRONOME_LANGUAGES_DIR) + u'/' + name;
}

} // namespace

class LanguageFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void read_data();
    void read();
    void encodingIsTold_data();
    void encodingIsTold();
    void windows1252TextIsNotUtf8_data();
    void windows1252TextIsNotUtf8();
    void utf8FileIsRead_data();
    void utf8FileIsRead();
    void shippedFile_data();
    void shippedFile();
    void shippedFrenchFileHoldsTheBuiltInTexts();
    void informationMessage_data();
    void informationMessage();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Qt Test calls this before each test and each data row, so no row sees the Res.gl of the row
// before. Assigning the new folder destroys the old QTemporaryDir, which removes its files.
void LanguageFileTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void LanguageFileTest::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    // The number is appended apart from the literal because a hex escape takes all the hex digits
    // that follow: "\x805" would be one escape. For i = 4 the line is "005=text ", byte 0x80, "5",
    // and the expected text is "text €5", as 0x80 is the euro sign in Windows-1252.
    QByteArray full = "[CAPTIONS]\r\n"_ba;
    QStringList fullTexts;
    for (int i = 0; i < kLanguageKeyCount; ++i) {
        full += QByteArray::number(i + 1).rightJustified(3, '0') + "=text \x80" +
                QByteArray::number(i + 1) + "\r\n";
        fullTexts.append(u"text €"_s + QString::number(i + 1));
    }
    QTest::newRow("all 26 keys") << full << fullTexts;

    // A text's index is its key minus one, so 006 lands at 5 and 026 at 25. The row also fixes
    // that the section name may be in lower case, that keys may come in any order, and that 027
    // and the unpadded 6 are ignored.
    QStringList partialTexts(kLanguageKeyCount);
    partialTexts[5] = u"Go"_s;
    partialTexts[6] = u"Halt"_s;
    partialTexts[25] = u"Title"_s;
    QTest::newRow("some keys, the others empty")
        << "[captions]\n026=Title\n007=Halt\n006=Go\n027=extra\n6=not 006\n"_ba << partialTexts;
    QTest::newRow("no file") << QByteArray() << QStringList(kLanguageKeyCount);
    // The content begins with a NUL byte and holds another, so its length cannot be taken from a
    // terminator as with an ordinary string literal.
    QTest::newRow("binary file") << bytesOf("\x00\xFF\x9D[\x00") << QStringList(kLanguageKeyCount);
}

void LanguageFileTest::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);

    const QString path = m_folder->filePath(u"Res.gl"_s);
    // A null array stands for "no file" and leaves the path missing; an empty but non-null one
    // would create an empty file.
    if (!content.isNull())
        writeBytes(path, content);
    QCOMPARE(readLanguageFile(path), expected);
}

void LanguageFileTest::encodingIsTold_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("plain ASCII: either, read as always") << "006=Start"_ba << false;
    // The literal is split after the mark because "\xBF006" would be read as one long hex escape.
    // The pieces are joined only after their escapes are converted.
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF"
                                        "006=Start"_ba
                                     << true;
    // The mark alone decides: the lone 0xE9 further on would otherwise rule out UTF-8.
    QTest::newRow("byte-order mark before bytes that are not UTF-8") << "\xEF\xBB\xBF"
                                                                        "006=D\xE9marrer"_ba
                                                                     << true;
    QTest::newRow("UTF-8 as Linux editors save it") << "006=D\xC3\xA9marrer"_ba << true;
    QTest::newRow("four-byte character") << "006=\xF0\x9D\x85\x9F"_ba << true;
    QTest::newRow("Windows-1252") << "006=D\xE9marrer"_ba << false;
    QTest::newRow("UTF-8 cut short at the end") << "006=D\xC3"_ba << false;
    // 0xC0 0xAF would decode to 0x2F, which has a one-byte form, so well-formed UTF-8 forbids the
    // longer one. The next two rows would decode to U+D800 and U+110000, which are no valid
    // characters either.
    QTest::newRow("overlong form of \"/\"") << "006=\xC0\xAF"_ba << false;
    QTest::newRow("surrogate") << "006=\xED\xA0\x80"_ba << false;
    QTest::newRow("past U+10FFFF") << "006=\xF4\x90\x80\x80"_ba << false;
    QTest::newRow("stray continuation byte") << "006=\x80"_ba << false;
    // One valid pair does not settle the matter; the check has to go on to the last byte.
    QTest::newRow("UTF-8, then one byte that is not") << "006=D\xC3\xA9marrer \xE9"_ba << false;
}

void LanguageFileTest::encodingIsTold()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    QCOMPARE(languageFileEncoding(bytes) == TextEncoding::Utf8, utf8);
}

// Real texts with accents, as the platform's editors saved them: none is well-formed UTF-8, so
// every such file reads as it always did.
void LanguageFileTest::windows1252TextIsNotUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("French") << u"Réglez le Tempo, activez ou non le Battement ; à bientôt, "
                               u"l'été déjà là : où êtes-vous ? Ça, c'est très cœur."_s;
    QTest::newRow("German") << u"Über die Lautstärke: schöne Grüße, größer als üblich, "
                               u"Straße, Äpfel und Öl für den Bäcker."_s;
    QTest::newRow("Spanish") << u"¿Dónde está el metrónomo? ¡Año tras año, la canción del niño "
                                u"suena más rápida!"_s;
    // Shipped Windows-1252 files join the table as whole texts. They are decoded here because the
    // test encodes its text again.
    for (const ShippedLanguage &language : kShippedLanguages) {
        if (language.encoding == TextEncoding::Windows1252)
            QTest::addRow("%s", qPrintable(language.file.toString()))
                << decodeWindows1252(readBytes(shippedLanguageFile(language.file.toString())));
    }
}

void LanguageFileTest::windows1252TextIsNotUtf8()
{
    QFETCH(QString, text);
    const QByteArray bytes = encodeWindows1252(text);
    QCOMPARE(languageFileEncoding(bytes), TextEncoding::Windows1252);
    if (text.contains(u'\n'))
        return; // a whole file: told apart is all that is asked
    const QString path = m_folder->filePath(u"Res.gl"_s);
    // The text goes under key 026, hence index 25 below. A line break in it would end the value
    // early, which is why whole files return before this step.
    writeBytes(path, "[CAPTIONS]\r\n026="_ba + bytes + "\r\n");
    QCOMPARE(readLanguageFile(path).at(25), text);
}

void LanguageFileTest::utf8FileIsRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("title");
    QTest::newRow("saved by a Linux editor, no byte-order mark")
        << "[CAPTIONS]\n006=D\xC3\xA9marrer\n026=M\xC3\xA9tronome \xE2\x82\xAC\n"_ba
        << u"Démarrer"_s << u"Métronome €"_s;
    QTest::newRow("Russian, with a byte-order mark")
        << "\xEF\xBB\xBF[CAPTIONS]\r\n006=\xD0\xA1\xD1\x82\xD0\xB0\xD1\x80\xD1\x82\r\n"_ba
        << u"Старт"_s << QString();
    // 2046 letters and one surrogate pair make 2048 UTF-16 units. A cut at 2047 would keep half of
    // the pair, so the expected text stops at 2046.
    QTest::newRow("a character outside the first plane, cut at 2047 units without splitting it")
        << "[CAPTIONS]\n026="_ba + QByteArray(2046, 'x') + "\xF0\x9D\x85\x9F"_ba << QString()
        << QString(2046, u'x');
}

void LanguageFileTest::utf8FileIsRead()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, start);
    QFETCH(QString, title);
    const QString path = m_folder->filePath(u"Res.gl"_s);
    writeBytes(path, content);
    const QStringList texts = readLanguageFile(path);
    QCOMPARE(texts.at(5), start);
    QCOMPARE(texts.at(25), title);
}

void LanguageFileTest::shippedFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("utf8");
    for (const ShippedLanguage &language : kShippedLanguages)
        QTest::addRow("%s", qPrintable(language.name.toString()))
            << language.file.toString() << (language.encoding == TextEncoding::Utf8);
}

void LanguageFileTest::shippedFile()
{
    QFETCH(QString, name);
    QFETCH(bool, utf8);

    const QString path = shippedLanguageFile(name);
    const QByteArray bytes = readBytes(path);
    QVERIFY(!bytes.isEmpty());
    // The counts are equal only when each line feed follows a carriage return; a single bare one
    // makes the first count larger.
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    if (utf8) {
        // Only a file Windows-1252 cannot hold is UTF-8, and then it says so at its start.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // Tested separately because the mark alone is enough for a file to be told as UTF-8, even
        // with malformed bytes after it.
        QVERIFY(isWellFormedUtf8(bytes));
        // The three bytes of the mark are dropped first, since U+FEFF is itself outside
        // Windows-1252 and would satisfy the check alone.
        QVERIFY(encodeWindows1252(QString::fromUtf8(bytes.sliced(3))).contains('?'));
    } else {
        // Every character must survive the trip through Windows-1252.
        QCOMPARE(encodeWindows1252(decodeWindows1252(bytes)), bytes);
        // A question mark already in the file passes the round trip unchanged, so it has to be
        // refused on its own.
        QVERIFY(!decodeWindows1252(bytes).contains(u'?'));
    }

    const QStringList texts = readLanguageFile(path);
    QCOMPARE(texts.size(), kLanguageKeyCount);
    for (int i = 0; i < kLanguageKeyCount; ++i)
        QVERIFY2(!texts[i].isEmpty(), qPrintable(languageKey(i)));
}

void LanguageFileTest::shippedFrenchFileHoldsTheBuiltInTexts()
{
    // Ties the French file to the texts built into the program: a change to one needs the same
    // change to the other.
    QCOMPARE(readLanguageFile(shippedLanguageFile(u"Francais.gl"_s)), frenchTexts());
}

void LanguageFileTest::informationMessage_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expected");

    const QString credit = u"Pendorak | https://pendorak.example/metronome"_s;
    QTest::newRow("six given lines")
        << QStringList{u"L1"_s, u"L2"_s, u"L3"_s, u"L4"_s, u"L5"_s, u"L6"_s}
        << u"L1\r\nL2\r\nL3\r\nL4\r\n\r\n"_s + credit + u"\r\n\r\nL5\r\nL6"_s;
    QTest::newRow("built-in French lines")
        << builtInInformationLines()
        << u"Ce programme est un simple Métronome...\r\n"
           u"Réglez le Tempo, activez ou non le Battement\r\n"
           u"tous les X temps en choisissant son style,\r\n"
           u"ajustez le volume puis cliquez sur Démarrer !\r\n\r\n"_s +
               credit +
               u"\r\n\r\nNB : laissez la souris sur un élément pour\r\n"
               u"en avoir une brève description."_s;
    // Four empty lines and the blank one give five line breaks before the credit; the blank line
    // and the two last lines give three after it.
    QTest::newRow("empty lines keep the credit and its blank lines")
        << QStringList(6) << u"\r\n\r\n\r\n\r\n\r\n"_s + credit + u"\r\n\r\n\r\n"_s;
}

void LanguageFileTest::informationMessage()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);

    // The leading :: is needed because this test has the same name as the function and hides it
    // inside the class.
    QCOMPARE(::informationMessage(lines), expected);
}

QTEST_GUILESS_MAIN(LanguageFileTest)
#include "tst_languagefile.moc"
