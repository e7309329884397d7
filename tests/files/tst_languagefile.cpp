#include "files/builtintexts.h"
#include "files/languagefile.h"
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
    void shippedFile_data();
    void shippedFile();
    void shippedFrenchFileHoldsTheBuiltInTexts();
    void informationMessage_data();
    void informationMessage();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

void LanguageFileTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void LanguageFileTest::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    QByteArray full = "[CAPTIONS]\r\n"_ba;
    QStringList fullTexts;
    for (int i = 0; i < kLanguageKeyCount; ++i) {
        full += QByteArray::number(i + 1).rightJustified(3, '0') + "=text \x80" +
                QByteArray::number(i + 1) + "\r\n";
        fullTexts.append(u"text €"_s + QString::number(i + 1));
    }
    QTest::newRow("all 26 keys") << full << fullTexts;

    QStringList partialTexts(kLanguageKeyCount);
    partialTexts[5] = u"Go"_s;
    partialTexts[6] = u"Halt"_s;
    partialTexts[25] = u"Title"_s;
    QTest::newRow("some keys, the others empty")
        << "[captions]\n026=Title\n007=Halt\n006=Go\n027=extra\n6=not 006\n"_ba << partialTexts;
    QTest::newRow("no file") << QByteArray() << QStringList(kLanguageKeyCount);
    QTest::newRow("binary file") << bytesOf("\x00\xFF\x9D[\x00") << QStringList(kLanguageKeyCount);
}

void LanguageFileTest::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);

    const QString path = m_folder->filePath(u"Res.gl"_s);
    if (!content.isNull())
        writeBytes(path, content);
    QCOMPARE(readLanguageFile(path), expected);
}

void LanguageFileTest::shippedFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("English") << u"English.gl"_s;
    QTest::newRow("German") << u"Deutsch.gl"_s;
    QTest::newRow("French") << u"Francais.gl"_s;
}

void LanguageFileTest::shippedFile()
{
    QFETCH(QString, name);

    const QString path = shippedLanguageFile(name);
    const QByteArray bytes = readBytes(path);
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    // Every character must survive the trip through Windows-1252.
    QCOMPARE(encodeWindows1252(decodeWindows1252(bytes)), bytes);
    QVERIFY(!decodeWindows1252(bytes).contains(u'?'));

    const QStringList texts = readLanguageFile(path);
    QCOMPARE(texts.size(), kLanguageKeyCount);
    for (int i = 0; i < kLanguageKeyCount; ++i)
        QVERIFY2(!texts[i].isEmpty(), qPrintable(languageKey(i)));
}

void LanguageFileTest::shippedFrenchFileHoldsTheBuiltInTexts()
{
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
    QTest::newRow("empty lines keep the credit and its blank lines")
        << QStringList(6) << u"\r\n\r\n\r\n\r\n\r\n"_s + credit + u"\r\n\r\n\r\n"_s;
}

void LanguageFileTest::informationMessage()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);

    QCOMPARE(::informationMessage(lines), expected);
}

QTEST_GUILESS_MAIN(LanguageFileTest)
#include "tst_languagefile.moc"
