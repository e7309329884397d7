/*
 * Tests reading and writing of INI files down to the exact bytes, in Windows-1252, in UTF-8 with a
 * mark and in UTF-16 with a mark. Most test functions are table-driven: a _data function fills
 * rows of input and expected result, and Qt Test runs the function of the same name once per row.
 * Before each row init() makes a new temporary folder, so no row sees a file left by another. Read
 * tests put bytes on disk and go through IniFile, while write tests compare the whole resulting
 * file, which also proves that untouched lines stayed as they were. The integer parser and the
 * Windows-1252 codec are also tested directly, without a file.
 */
#include "files/inifile.h"
#include "files/iniinteger.h"
#include "files/initext.h"
#include "files/windows1252.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Handed to readString() as the fallback. No test file holds this text, so getting it back means
// "not found", which an empty value that was found can't be confused with.
const QString kDefault = u"<default>"_s;

QByteArray repeated(char c, qsizetype count)
{
    return QByteArray(count, c);
}

// Many short comment lines, so that only the total size is large.
QByteArray fillerLines(qsizetype atLeast)
{
    // Grows by whole lines of 30 bytes, so the result may pass atLeast by up to 29 bytes but ends
    // with a line break. Text appended after it therefore starts on a line of its own; 3,000,000
    // bytes take exactly 100,000 lines.
    QByteArray filler;
    while (filler.size() < atLeast)
        filler += "; filler line of a large file\n";
    return filler;
}

} // namespace

class IniFileTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this by its name before every test function, and again before every data row.
    void init();

    void readString_data();
    void readString();
    void readStringFromSpecialFiles_data();
    void readStringFromSpecialFiles();
    void parseInteger_data();
    void parseInteger();
    void readInteger_data();
    void readInteger();
    void windows1252_data();
    void windows1252();

    void write_data();
    void write();
    void writeThenRead_data();
    void writeThenRead();
    void writeInteger();
    void writeKeepsPermissions_data();
    void writeKeepsPermissions();
    void failedWrite_data();
    void failedWrite();

private:
    // Only builds the path; the file need not exist, which the missing-file and new-file rows rely
    // on.
    QString pathOf(const QString &name) const { return m_folder->filePath(name); }

    // Owns the folder of the current row. Assigning the next one destroys this one, which deletes
    // it from disk with its contents.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void IniFileTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    // A failure here makes Qt Test skip the test function, so no test runs without a usable
    // folder.
    QVERIFY(m_folder->isValid());
}

// The content is raw bytes, while section, key and expected value are text, so a row covers
// decoding as well as parsing.
void IniFileTest::readString_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QString s = u"METRONOME"_s;
    const QString k = u"LeTempo"_s;
    // With fileExists false the content column is ignored and no file is made. The next row
    // differs from this one: there the file exists with zero bytes.
    QTest::newRow("missing file") << false << QByteArray() << s << k << kDefault;
    QTest::newRow("empty file") << true << ""_ba << s << k << kDefault;
    QTest::newRow("missing section") << true << "[OTHER]\nLeTempo=1\n"_ba << s << k << kDefault;
    QTest::newRow("missing key") << true << "[METRONOME]\nLeVolume=1\n"_ba << s << k << kDefault;
    QTest::newRow("LF lines") << true << "[METRONOME]\nLeTempo=180\n"_ba << s << k << u"180"_s;
    QTest::newRow("CR LF lines") << true << "[METRONOME]\r\nLeTempo=180\r\n"_ba << s << k
                                 << u"180"_s;
    QTest::newRow("last line without ending")
        << true << "[METRONOME]\r\nLeTempo=180"_ba << s << k << u"180"_s;
    // The CR stays inside the line, so "[METRONOME]\rLeTempo=180" is one single line and yields
    // neither the section nor the key.
    QTest::newRow("lone CR does not end a line")
        << true << "[METRONOME]\rLeTempo=180\n"_ba << s << k << kDefault;
    QTest::newRow("section name in other case")
        << true << "[metronome]\nLeTempo=1\n"_ba << s << k << u"1"_s;
    QTest::newRow("key name in other case")
        << true << "[METRONOME]\nLETEMPO=1\n"_ba << s << k << u"1"_s;
    QTest::newRow("accented section name in other case")
        << true << "[\xC9T\xC9]\nk=1\n"_ba << u"été"_s << u"K"_s << u"1"_s;
    // In Windows-1252 these two letters lie 0x10 apart, not 0x20 as ASCII letters or É (0xC9) and
    // é (0xE9) do. Folding case by flipping the 0x20 bit would miss them.
    QTest::newRow("oe ligature in other case (0x8C vs 0x9C)") << true
                                                              << "[S]\n\x8C"
                                                                 "uvre=1\n"_ba
                                                              << u"s"_s << u"œuvre"_s << u"1"_s;
    QTest::newRow("blanks around value dropped")
        << true << "[METRONOME]\nLeTempo= \t 180 \t\n"_ba << s << k << u"180"_s;
    QTest::newRow("blanks around key name ignored")
        << true << "[METRONOME]\n \tLeTempo \t=180\n"_ba << s << k << u"180"_s;
    QTest::newRow("blanks around section name ignored")
        << true << "  [ \tMETRONOME \t] \nLeTempo=180\n"_ba << s << k << u"180"_s;
    QTest::newRow("double quotes dropped")
        << true << "[METRONOME]\nLeTempo=\"a b\"\n"_ba << s << k << u"a b"_s;
    QTest::newRow("single quotes dropped")
        << true << "[METRONOME]\nLeTempo='a b'\n"_ba << s << k << u"a b"_s;
    // Order matters: the blanks outside the quotes go first, then the quotes, and what was between
    // them is not trimmed again.
    QTest::newRow("blanks inside quotes kept")
        << true << "[METRONOME]\nLeTempo= \" a \" \n"_ba << s << k << u" a "_s;
    QTest::newRow("only one pair of quotes dropped")
        << true << "[METRONOME]\nLeTempo=\"\"a\"\"\n"_ba << s << k << u"\"a\""_s;
    QTest::newRow("mismatched quotes kept")
        << true << "[METRONOME]\nLeTempo=\"a'\n"_ba << s << k << u"\"a'"_s;
    QTest::newRow("lone quote kept") << true << "[METRONOME]\nLeTempo=\"\n"_ba << s << k << u"\""_s;
    // The key is there, so the result is an empty string and not the default.
    QTest::newRow("empty value is not missing")
        << true << "[METRONOME]\nLeTempo=\n"_ba << s << k << QString(u""_s);
    QTest::newRow("value holding '='")
        << true << "[METRONOME]\nLeTempo=a=b\n"_ba << s << k << u"a=b"_s;
    QTest::newRow("value of 2047 characters kept") << true << "[S]\nk=" + repeated('a', 2047) + "\n"
                                                   << u"S"_s << u"k"_s << QString(2047, u'a');
    QTest::newRow("value cut to 2047 characters") << true << "[S]\nk=" + repeated('a', 3000) + "\n"
                                                  << u"S"_s << u"k"_s << QString(2047, u'a');
    // The raw value has 2049 characters. Cutting first would keep the opening quote and only 2046
    // letters, with no closing quote left to pair it with.
    QTest::newRow("quotes dropped before the cut")
        << true << "[S]\nk=\"" + repeated('a', 2047) + "\"\n"
        << u"S"_s << u"k"_s << QString(2047, u'a');
    QTest::newRow("first matching key wins")
        << true << "[METRONOME]\nLeTempo=1\nletempo=2\n"_ba << s << k << u"1"_s;
    QTest::newRow("first matching section wins")
        << true << "[METRONOME]\nLeTempo=1\n[metronome]\nLeTempo=2\n"_ba << s << k << u"1"_s;
    // The search ends with the first section of the name; it doesn't go on to a second one when
    // the key is absent.
    QTest::newRow("key only in a later section of the same name is not seen")
        << true << "[METRONOME]\nLeVolume=1\n[METRONOME]\nLeTempo=2\n"_ba << s << k << kDefault;
    QTest::newRow("same key in another section ignored")
        << true << "[OTHER]\nLeTempo=1\n[METRONOME]\nLeTempo=2\n"_ba << s << k << u"2"_s;
    QTest::newRow("key before any section ignored")
        << true << "LeTempo=1\n[METRONOME]\n"_ba << s << k << kDefault;
    QTest::newRow("line without '=' is not a key")
        << true << "[METRONOME]\nLeTempo 180\n"_ba << s << k << kDefault;
    QTest::newRow("comment line is not a key")
        << true << "[METRONOME]\n;LeTempo=1\nLeTempo=2\n"_ba << s << k << u"2"_s;
    // "[OTHER" is an ordinary line, so METRONOME is still the open section when LeTempo is
    // reached.
    QTest::newRow("'[' without ']' does not start a section")
        << true << "[METRONOME]\n[OTHER\nLeTempo=1\n"_ba << s << k << u"1"_s;
    QTest::newRow("euro sign 0x80") << true << "[S]\nk=5 \x80\n"_ba << u"S"_s << u"k"_s << u"5 €"_s;
    QTest::newRow("oe ligature 0x9C")
        << true << "[S]\nk=c\x9Cur\n"_ba << u"S"_s << u"k"_s << u"cœur"_s;
    // Windows-1252 gives this byte no character; it is read as the control character of the same
    // number, U+0081, so that no byte is lost.
    QTest::newRow("undefined byte 0x81")
        << true << "[S]\nk=\x81\n"_ba << u"S"_s << u"k"_s << QString(QChar(0x81));
    // The junk holds "[junk" without a "]" and a line with "=" ahead of the section. Neither may
    // hide the real section that follows.
    QTest::newRow("binary junk before the section")
        << true << bytesOf("\x00\xFF\xFE\x01[junk\n\x00=\x00\n[S]\nk=v\n") << u"S"_s << u"k"_s
        << u"v"_s;
    QTest::newRow("binary junk only")
        << true << bytesOf("\x00\xFF[\x00]\x00=\r\r\n\x9D") << u"S"_s << u"k"_s << kDefault;
    QTest::newRow("line over 64 KiB is a key, its value cut")
        << true << "[S]\nk=" + repeated('a', 100 * 1024) + "\n"
        << u"S"_s << u"k"_s << QString(IniText::kMaxValueLength, u'a');
    // The long line must be consumed to its end. If it were split at some buffer size, its
    // remainder could be taken for a line of its own.
    QTest::newRow("key after a line over 64 KiB found")
        << true << "[S]\n;" + repeated('a', 100 * 1024) + "\nk=v\n"
        << u"S"_s << u"k"_s << u"v"_s;
    QTest::newRow("key after 3 MB of lines found")
        << true << "[S]\n" + fillerLines(3'000'000) + "k=v\n"
        << u"S"_s << u"k"_s << u"v"_s;
    QTest::newRow("section after 3 MB of lines found")
        << true << fillerLines(3'000'000) + "[S]\nk=v\n"
        << u"S"_s << u"k"_s << u"v"_s;
    // As an editor saves a file in UTF-8 with a mark.
    QTest::newRow("byte-order mark before the first section")
        << true << "\xEF\xBB\xBF[S]\r\nk=v\r\n"_ba << u"S"_s << u"k"_s << u"v"_s;
    // Only a mark at the very start is dropped. Here its three bytes are decoded as text in front
    // of the k, so the key has another name.
    QTest::newRow("byte-order mark after the start is text")
        << true << "[S]\n\xEF\xBB\xBFk=v\n"_ba << u"S"_s << u"k"_s << kDefault;
    // As Notepad saves "Unicode": the same rules on UTF-16.
    QTest::newRow("UTF-16 LE") << true << utf16Bytes(u"[METRONOME]\r\nLeTempo=200\r\n") << s << k
                               << u"200"_s;
    QTest::newRow("UTF-16 BE") << true << utf16Bytes(u"[METRONOME]\r\nLeTempo=200\r\n", true) << s
                               << k << u"200"_s;
    QTest::newRow("UTF-16 names in other case")
        << true << utf16Bytes(u"[ÉTÉ]\r\nœUVRE=1\r\n") << u"été"_s << u"Œuvre"_s << u"1"_s;
    // The raw value is two quotes, the text with a blank, and two quotes. The blanks around it and
    // the outer pair go, while the inner pair stays along with the blank before its closing quote.
    QTest::newRow("UTF-16 blanks and one pair of quotes dropped")
        << true << utf16Bytes(u"[S]\r\n \tk \t= \t\"\"日本 \"\" \t\r\n", true) << u"S"_s << u"k"_s
        << u"\"日本 \""_s;
    QTest::newRow("UTF-16 value cut to 2047 characters")
        << true << utf16Bytes(QString(u"[S]\nk=" + QString(3000, u'é') + u"\n")) << u"S"_s << u"k"_s
        << QString(2047, u'é');
    // The emoji takes two UTF-16 units, so the value is 2048 units long. A cut at 2047 would leave
    // half of the pair, so the whole character goes and 2046 units remain.
    QTest::newRow("UTF-16 cut never inside a character")
        << true << utf16Bytes(QString(u"[S]\nk=" + QString(2046, u'a') + u"😀\n")) << u"S"_s
        << u"k"_s << QString(2046, u'a');
    QTest::newRow("UTF-16 missing key")
        << true << utf16Bytes(u"[S]\nj=1\n", true) << u"S"_s << u"k"_s << kDefault;
    // sliced(2) takes off the two bytes of the mark. The encoding is told by the mark alone, not
    // guessed from the NUL bytes between the letters.
    QTest::newRow("UTF-16 without its mark is not read")
        << true << utf16Bytes(u"[S]\nk=v\n").sliced(2) << u"S"_s << u"k"_s << kDefault;
    QTest::newRow("UTF-16 lone surrogate in another line")
        << true << utf16Bytes(QString(u"[S]\n;" + QString(QChar(0xD800)) + u"\nk=v\n")) << u"S"_s
        << u"k"_s << u"v"_s;
    // The extra byte can't form a UTF-16 unit. It must neither join the value, which has no line
    // ending after it here, nor make the read fail.
    QTest::newRow("UTF-16 last odd byte ignored")
        << true << utf16Bytes(u"[S]\nk=v") + 'x' << u"S"_s << u"k"_s << u"v"_s;
}

void IniFileTest::readString()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    const QString path = pathOf(u"test.ini"_s);
    if (fileExists)
        writeBytes(path, content);
    QCOMPARE(IniFile(path).readString(section, key, kDefault), expected);
}

// Paths that start with "/" are used as they are; the others name entries that the test makes in
// the temporary folder.
void IniFileTest::readStringFromSpecialFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("endless device") << u"/dev/zero"_s;
    QTest::newRow("random device") << u"/dev/urandom"_s;
    QTest::newRow("folder") << u"folder"_s;
    QTest::newRow("pipe with no writer") << u"pipe"_s; // opening it would block forever
}

void IniFileTest::readStringFromSpecialFiles()
{
    QFETCH(QString, path);
    QVERIFY(QDir(m_folder->path()).mkdir(u"folder"_s));
    // The folder and the pipe are made for each row, whichever path it tests. The pipe gets no
    // writer, so a plain blocking open for reading would never return.
    QCOMPARE(::mkfifo(QFile::encodeName(pathOf(u"pipe"_s)).constData(), 0600), 0);
    const QString fullPath = path.startsWith(u'/') ? path : pathOf(path);

    // Both calls must come back with the default. Reading a device to its end would never finish,
    // so a regression may show up as a hang instead of a failed comparison.
    QCOMPARE(IniFile(fullPath).readString(u"S", u"k", kDefault), kDefault);
    QCOMPARE(IniFile(fullPath).readInteger(u"S", u"k", 77), 77);
}

// In rows that are not valid, the expected 0 only fills the column and is never compared.
void IniFileTest::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint32>("expected");

    QTest::newRow("zero") << u"0"_s << true << 0;
    QTest::newRow("decimal") << u"180"_s << true << 180;
    QTest::newRow("plus sign") << u"+42"_s << true << 42;
    QTest::newRow("minus sign") << u"-42"_s << true << -42;
    QTest::newRow("minus zero") << u"-0"_s << true << 0;
    // Blanks are accepted only in front of the sign or number. "12 " and "- 5" are refused further
    // down.
    QTest::newRow("blanks before skipped") << u" \t -7"_s << true << -7;
    QTest::newRow("leading zeros") << u"000000000000000000012"_s << true << 12;
    QTest::newRow("largest") << u"2147483647"_s << true << 2147483647;
    // Written as a subtraction because 2147483648 doesn't fit in an int: a minus sign in front of
    // it would give a wider type than the column has.
    QTest::newRow("smallest") << u"-2147483648"_s << true << qint32(-2147483647 - 1);
    QTest::newRow("one above the range") << u"2147483648"_s << false << 0;
    QTest::newRow("one below the range") << u"-2147483649"_s << false << 0;
    QTest::newRow("far out of range") << u"99999999999999999999999"_s << false << 0;
    QTest::newRow("hex after $") << u"$10"_s << true << 16;
    QTest::newRow("hex after x") << u"x1F"_s << true << 31;
    QTest::newRow("hex after X") << u"X1f"_s << true << 31;
    QTest::newRow("hex after 0x") << u"0x7fffffff"_s << true << 2147483647;
    QTest::newRow("hex after 0X") << u"0X10"_s << true << 16;
    // The limit is on the value, not on the number of digits.
    QTest::newRow("hex leading zeros") << u"$00000000000FF"_s << true << 255;
    // Hexadecimal covers all 32 bits and is then taken as signed: 0xFFFFFFFF becomes -1 and
    // 0x80000000 becomes -2147483648. Decimal numbers above 2147483647 are refused instead.
    QTest::newRow("hex FFFFFFFF wraps to -1") << u"$FFFFFFFF"_s << true << -1;
    QTest::newRow("hex 80000000 wraps to smallest")
        << u"0x80000000"_s << true << qint32(-2147483647 - 1);
    QTest::newRow("hex over 32 bits") << u"$100000000"_s << false << 0;
    QTest::newRow("minus before hex") << u"-$10"_s << true << -16;
    QTest::newRow("plus before hex") << u"+0x10"_s << true << 16;
    // The sign applies after the wrap: $FFFFFFFF is -1, and the minus turns it into 1.
    QTest::newRow("minus before hex FFFFFFFF") << u"-$FFFFFFFF"_s << true << 1;
    QTest::newRow("empty") << u""_s << false << 0;
    QTest::newRow("blanks only") << u"  "_s << false << 0;
    QTest::newRow("sign only") << u"-"_s << false << 0;
    QTest::newRow("hex prefix only") << u"$"_s << false << 0;
    QTest::newRow("0x only") << u"0x"_s << false << 0;
    QTest::newRow("trailing letter") << u"12a"_s << false << 0;
    QTest::newRow("trailing blank") << u"12 "_s << false << 0;
    QTest::newRow("blank inside") << u"1 2"_s << false << 0;
    QTest::newRow("blank after sign") << u"- 5"_s << false << 0;
    QTest::newRow("sign after hex prefix") << u"$-1"_s << false << 0;
    QTest::newRow("not a hex digit") << u"$G"_s << false << 0;
    QTest::newRow("decimal point") << u"1.5"_s << false << 0;
    QTest::newRow("hex digit in decimal") << u"1F"_s << false << 0;
    // A prefix counts only right at the start of the number. After "00" the x is simply a
    // character that is no decimal digit.
    QTest::newRow("prefix after a zero") << u"00x10"_s << false << 0;
    // Unicode counts these as digits, so a test such as QChar::isDigit() would let them in; only
    // ASCII digits are accepted.
    QTest::newRow("full-width digits") << u"１２"_s << false << 0;
}

void IniFileTest::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint32, expected);

    const std::optional<qint32> value = parseIniInteger(text);
    // Compared first because QCOMPARE leaves the function on a mismatch, so the value below is
    // never taken from an empty optional.
    QCOMPARE(value.has_value(), valid);
    if (valid)
        QCOMPARE(*value, expected);
}

void IniFileTest::readInteger_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint32>("expected");

    QTest::newRow("number") << "[S]\nk=180\n"_ba << 180;
    // Passes although parseIniInteger() refuses trailing blanks, because the value is trimmed
    // before it is parsed.
    QTest::newRow("blanks around the number") << "[S]\nk= \t-180 \t\r\n"_ba << -180;
    QTest::newRow("quoted number") << "[S]\nk=\"$FF\"\n"_ba << 255;
    QTest::newRow("missing key gives the default") << "[S]\nj=1\n"_ba << 77;
    QTest::newRow("empty value gives the default") << "[S]\nk=\n"_ba << 77;
    QTest::newRow("text gives the default") << "[S]\nk=oui\n"_ba << 77;
    // This is 2 to the power 32, whose low 32 bits are all zero. A parser that wrapped around
    // would return 0 instead of the default.
    QTest::newRow("out of range gives the default") << "[S]\nk=4294967296\n"_ba << 77;
    QTest::newRow("UTF-16 hexadecimal") << utf16Bytes(u"[S]\r\nk= 0x1F\r\n") << 31;
    QTest::newRow("UTF-16 full-width digits give the default")
        << utf16Bytes(u"[S]\r\nk=１２\r\n", true) << 77;
}

void IniFileTest::readInteger()
{
    QFETCH(QByteArray, content);
    QFETCH(qint32, expected);

    const QString path = pathOf(u"test.ini"_s);
    writeBytes(path, content);
    // The names are asked for in the other case than the files have, so the rows that find a
    // number also check that case is ignored here.
    QCOMPARE(IniFile(path).readInteger(u"s", u"K", 77), expected);
}

// Each row is used in both directions, so it may only hold text that encodes back to exactly the
// same bytes. Characters that turn into "?" belong in write_data().
void IniFileTest::windows1252_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("ASCII") << "LeTempo=180"_ba << u"LeTempo=180"_s;
    QTest::newRow("accented letters") << "R\xE9glage \xE0 \xFF"_ba << u"Réglage à ÿ"_s;
    QTest::newRow("0x80-0x9F signs") << "\x80\x85\x8C\x92\x9C\x9F"_ba << u"€…Œ’œŸ"_s;
    QTest::newRow("undefined bytes")
        << "\x81\x8D\x8F\x90\x9D"_ba << u"\u0081\u008D\u008F\u0090\u009D"_s;
    QTest::newRow("NUL byte") << bytesOf("a\0b") << QString(u"a\0b"_s);
}

void IniFileTest::windows1252()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    QCOMPARE(decodeWindows1252(bytes), text);
    QCOMPARE(encodeWindows1252(text), bytes);
}

// "after" is the complete file expected, so a row fails on any byte changed outside the wanted
// line.
void IniFileTest::write_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    const QString s = u"S"_s;
    const QString k = u"k"_s;
    QTest::newRow("new file uses CR LF")
        << false << QByteArray() << s << k << u"v"_s << "[S]\r\nk=v\r\n"_ba;
    QTest::newRow("empty file") << true << ""_ba << s << k << u"v"_s << "[S]\r\nk=v\r\n"_ba;
    QTest::newRow("value replaced in place, other lines kept")
        << true << "; note\n[S]\na=1\nk=old\nb=2\n\n[T]\nk=x\nz\n"_ba << s << k << u"new"_s
        << "; note\n[S]\na=1\nk=new\nb=2\n\n[T]\nk=x\nz\n"_ba;
    // Everything up to and including "=" stays as the user typed it. What follows, old blanks
    // included, is replaced.
    QTest::newRow("replacement keeps the key's spelling and blanks")
        << true << "[s]\n  K \t=  old  \n"_ba << s << k << u"new"_s << "[s]\n  K \t=new\n"_ba;
    QTest::newRow("replacement in a CR LF file")
        << true << "[S]\r\nk=1\r\nb=2\r\n"_ba << s << k << u"22"_s << "[S]\r\nk=22\r\nb=2\r\n"_ba;
    QTest::newRow("mixed line endings kept line by line")
        << true << "[S]\r\nk=1\nb=2\r\n"_ba << s << k << u"9"_s << "[S]\r\nk=9\nb=2\r\n"_ba;
    QTest::newRow("replacement of the last line without ending")
        << true << "[S]\r\nk=1"_ba << s << k << u"9"_s << "[S]\r\nk=9"_ba;
    // The new line goes right after a=1, the last key, and not at the end of the section, so the
    // comment about T stays next to T.
    QTest::newRow("new key after the last key, before blank lines")
        << true << "[S]\r\na=1\r\n; about T\r\n\r\n[T]\r\nb=2\r\n"_ba << s << k << u"v"_s
        << "[S]\r\na=1\r\nk=v\r\n; about T\r\n\r\n[T]\r\nb=2\r\n"_ba;
    QTest::newRow("new key in a section without keys")
        << true << "[S]\n\n[T]\n"_ba << s << k << u"v"_s << "[S]\nk=v\n\n[T]\n"_ba;
    // The last line must first get an ending, or the result would be "a=1k=v". The LF comes from
    // the line ending the file already uses.
    QTest::newRow("new key after a last line without ending")
        << true << "[S]\na=1"_ba << s << k << u"v"_s << "[S]\na=1\nk=v\n"_ba;
    QTest::newRow("new key goes to the first section of the name")
        << true << "[S]\na=1\n[T]\n[s]\nk=old\n"_ba << s << k << u"v"_s
        << "[S]\na=1\nk=v\n[T]\n[s]\nk=old\n"_ba;
    QTest::newRow("new section after a blank line, LF file")
        << true << "[T]\nb=2\n"_ba << s << k << u"v"_s << "[T]\nb=2\n\n[S]\nk=v\n"_ba;
    QTest::newRow("new section after a last line without ending")
        << true << "[T]\r\nb=2"_ba << s << k << u"v"_s << "[T]\r\nb=2\r\n\r\n[S]\r\nk=v\r\n"_ba;
    // The blank line already there serves as the separator, so no second one is added.
    QTest::newRow("new section after an existing blank line")
        << true << "[T]\nb=2\n\n"_ba << s << k << u"v"_s << "[T]\nb=2\n\n[S]\nk=v\n"_ba;
    QTest::newRow("binary junk kept byte for byte")
        << true << bytesOf("\x00\xFF junk\r\n[S]\r\nk=1\r\n\x9D\x00\r\n") << s << k << u"2"_s
        << bytesOf("\x00\xFF junk\r\n[S]\r\nk=2\r\n\x9D\x00\r\n");
    QTest::newRow("value in Windows-1252")
        << false << QByteArray() << s << k << u"5 € cœur"_s << "[S]\r\nk=5 \x80 c\x9Cur\r\n"_ba;
    // One "?" per character, not per UTF-16 unit: the emoji has two units, yet the three
    // characters give three question marks.
    QTest::newRow("characters outside Windows-1252 become '?'")
        << false << QByteArray() << s << k << u"a日本😀b"_s << "[S]\r\nk=a???b\r\n"_ba;
    // Reading drops outer blanks and one pair of quotes, so such values get an extra pair to come
    // back unchanged.
    QTest::newRow("value with blanks around is quoted")
        << false << QByteArray() << s << k << u" a "_s << "[S]\r\nk=\" a \"\r\n"_ba;
    QTest::newRow("value in quotes is quoted again")
        << false << QByteArray() << s << k << u"'a'"_s << "[S]\r\nk=\"'a'\"\r\n"_ba;
    // A line break would end the value and let its rest be read as another line. CR and LF each
    // become one blank, hence two blanks between a and b.
    QTest::newRow("line breaks in a value become blanks")
        << false << QByteArray() << s << k << u"a\r\nb\nc"_s << "[S]\r\nk=a  b c\r\n"_ba;
    QTest::newRow("byte-order mark kept, value replaced")
        << true << "\xEF\xBB\xBF[S]\r\nk=1\r\n"_ba << s << k << u"2"_s
        << "\xEF\xBB\xBF[S]\r\nk=2\r\n"_ba;
    QTest::newRow("byte-order mark kept, new key in its first section")
        << true << "\xEF\xBB\xBF[S]\na=1\n"_ba << s << k << u"v"_s
        << "\xEF\xBB\xBF[S]\na=1\nk=v\n"_ba;
    // After its mark the file counts as empty: it gets CR LF like a new file, with no blank line
    // before the section.
    QTest::newRow("file of a byte-order mark only")
        << true << "\xEF\xBB\xBF"_ba << s << k << u"v"_s << "\xEF\xBB\xBF[S]\r\nk=v\r\n"_ba;
    QTest::newRow("UTF-16 LE value replaced in place")
        << true << utf16Bytes(u"[S]\r\nk=1\r\nb=été\r\n") << s << k << u"日本"_s
        << utf16Bytes(u"[S]\r\nk=日本\r\nb=été\r\n");
    QTest::newRow("UTF-16 BE new key and new section")
        << true << utf16Bytes(u"[T]\nb=2\n", true) << s << k << u"😀 €"_s
        << utf16Bytes(u"[T]\nb=2\n\n[S]\nk=😀 €\n", true);
    QTest::newRow("UTF-16 value with blanks around is quoted")
        << true << utf16Bytes(u"[S]\r\n") << s << k << u" a "_s
        << utf16Bytes(u"[S]\r\nk=\" a \"\r\n");
    QTest::newRow("UTF-16 file of its mark only")
        << true << utf16Bytes(u"", true) << s << k << u"v"_s << utf16Bytes(u"[S]\r\nk=v\r\n", true);
    // Low before high is the wrong order, so the two units form no pair. Decoding and encoding
    // must carry them through without putting a replacement character in their place.
    QTest::newRow("UTF-16 lone surrogates kept unit for unit")
        << true
        << utf16Bytes(QString(u"[S]\n;" + QString(QChar(0xDC00)) + QChar(0xD800) + u"\nk=1\n")) << s
        << k << u"2"_s
        << utf16Bytes(QString(u"[S]\n;" + QString(QChar(0xDC00)) + QChar(0xD800) + u"\nk=2\n"));
    QTest::newRow("3 MB of the user's lines kept")
        << true << "[S]\nk=1\n" + fillerLines(3'000'000) << s << k << u"2"_s
        << "[S]\nk=2\n" + fillerLines(3'000'000);
}

void IniFileTest::write()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    const QString path = pathOf(u"test.ini"_s);
    if (fileExists)
        writeBytes(path, before);
    IniFile(path).writeString(section, key, value);
    // readBytes() gives an empty array when the file can't be opened. No row expects an empty
    // file, so a write that made nothing is caught too.
    QCOMPARE(readBytes(path), after);
}

// Values that would come back changed if writing left out the quotes or the encoding that reading
// undoes.
void IniFileTest::writeThenRead_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("plain") << u"Démarrer"_s;
    QTest::newRow("empty") << u""_s;
    QTest::newRow("trailing blank") << u"Réglage Volume "_s;
    QTest::newRow("blanks and tabs around") << u"\t a \t"_s;
    QTest::newRow("double-quoted") << u"\"x\""_s;
    QTest::newRow("single-quoted") << u"'x'"_s;
    QTest::newRow("lone quote") << u"'"_s;
    QTest::newRow("equals and brackets") << u"[a]=b"_s;
    QTest::newRow("0x80-0x9F letters") << u"€ Œ œ Ÿ Š ž"_s;
}

void IniFileTest::writeThenRead()
{
    QFETCH(QString, value);

    const QString path = pathOf(u"test.ini"_s);
    writeBytes(path, "[S]\r\nk=old\r\n[T]\r\nk=other\r\n"_ba);
    IniFile file(path);
    file.writeString(u"S", u"k", value);
    // Section N doesn't exist yet, so the same value goes through both paths: replacing a line,
    // and adding a section with a new key.
    file.writeString(u"N", u"k", value);
    QCOMPARE(file.readString(u"S", u"k", kDefault), value);
    QCOMPARE(file.readString(u"N", u"k", kDefault), value);
    // The key of the same name in T must keep its value while its neighbours are written.
    QCOMPARE(file.readString(u"T", u"k", kDefault), u"other"_s);
}

void IniFileTest::writeInteger()
{
    const QString path = pathOf(u"test.ini"_s);
    IniFile file(path);
    file.writeInteger(u"S", u"min", -2147483647 - 1);
    file.writeInteger(u"S", u"max", 2147483647);
    // The first call makes the file and the section; the second finds both and adds its key after
    // the first one.
    QCOMPARE(readBytes(path), "[S]\r\nmin=-2147483648\r\nmax=2147483647\r\n"_ba);
    QCOMPARE(file.readInteger(u"S", u"min", 0), -2147483647 - 1);
}

void IniFileTest::writeKeepsPermissions_data()
{
    QTest::addColumn<int>("permissions");
    QTest::newRow("owner only") << int(QFile::ReadOwner | QFile::WriteOwner);
    QTest::newRow("group and others may read")
        << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

void IniFileTest::writeKeepsPermissions()
{
    QFETCH(int, permissions);

    const QString path = pathOf(u"test.ini"_s);
    writeBytes(path, "[S]\nk=1\n"_ba);
    const auto wanted = QFile::Permissions::fromInt(permissions);
    QVERIFY(QFile::setPermissions(path, wanted));
    IniFile(path).writeString(u"S", u"k", u"2");
    QCOMPARE(readBytes(path), "[S]\nk=2\n"_ba);
    // The User flags tell what the user running the test may do, not what is stored in the file.
    // They are reported on reading but are not in the wanted set, so both sides drop them.
    QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             wanted & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));
}

// The ways in which failedWrite() makes a write impossible.
enum class Failure
{
    FolderMissing,
    PathIsFolder,
    PathIsPipe,
    DiskFullMidWrite
};

void IniFileTest::failedWrite_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::newRow("folder missing") << Failure::FolderMissing;
    QTest::newRow("path is a folder") << Failure::PathIsFolder;
    QTest::newRow("path is a pipe") << Failure::PathIsPipe;
    QTest::newRow("disk full in the middle of the write") << Failure::DiskFullMidWrite;
}

// Sets up one obstacle, notes what the folder holds, then expects IniWriteError with the path in
// its message, and the old file and the folder as they were. An empty "before" means that there is
// no old file to write or compare.
void IniFileTest::failedWrite()
{
    QFETCH(Failure, failure);

    QString path = pathOf(u"test.ini"_s);
    QByteArray before = "[S]\r\nk=old\r\n"_ba;
    QString value = u"new"_s;
    std::unique_ptr<FileSizeLimit> limit;
    switch (failure) {
    case Failure::FolderMissing:
        path = pathOf(u"missing/test.ini"_s);
        before.clear();
        break;
    case Failure::PathIsFolder:
        QVERIFY(QDir(m_folder->path()).mkdir(u"test.ini"_s));
        before.clear();
        break;
    case Failure::PathIsPipe:
        // Opening a pipe for writing blocks while nobody reads it, so the write has to fail
        // instead of waiting.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        before.clear();
        break;
    case Failure::DiskFullMidWrite:
        // Far above the limit of 4096 bytes set below, so the write breaks off after part of the
        // data, not at the opening of the file.
        value = QString(100000, u'x');
        break;
    }
    if (!before.isEmpty())
        writeBytes(path, before);
    // Taken after the setup, so that what the setup made is not mistaken for something the write
    // left.
    const QStringList entriesBefore = QDir(m_folder->path()).entryList(QDir::AllEntries);
    // Put in place last so that it bears on the write under test and not on the setup. It applies
    // to the whole process.
    if (failure == Failure::DiskFullMidWrite)
        limit = std::make_unique<FileSizeLimit>(4096);

    try {
        IniFile(path).writeString(u"S", u"k", value);
        // Leaves the function at once; the destructor of limit then restores the old file size
        // limit.
        QFAIL("the write did not fail");
    } catch (const IniWriteError &error) {
        // Lifted before the checks, because a failing check makes Qt Test write its report, and a
        // report going to a file would fall under the limit too.
        limit.reset();
        QCOMPARE(error.message(), u"Impossible d'écrire dans "_s + path);
        QCOMPARE(QString::fromUtf8(error.what()), u"Impossible d'écrire dans "_s + path);
    }
    limit.reset();
    if (!before.isEmpty())
        QCOMPARE(readBytes(path), before);
    // No temporary file left behind.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::AllEntries), entriesBefore);
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included below because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(IniFileTest)
#include "tst_inifile.moc"
