/*
 * Checks how SettingsFile reads and writes the settings in an INI file, working on real files in a
 * temporary folder. The load tests write given bytes and compare the five values read from them;
 * the save tests compare the bytes left on disk, so line endings, key order and encoding count
 * too. The last tests make a write fail and look at what is left on disk or at the error's
 * message. QTest calls init() before each test and each data row, so a file left by one row is not
 * seen by the next.
 */
#include "files/inifile.h"
#include "files/settingsfile.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class SettingsFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void load_data();
    void load();
    void saveToNewFile();
    void saveThenLoad_data();
    void saveThenLoad();
    void saveKeepsTheUsersLines_data();
    void saveKeepsTheUsersLines();
    void failedFirstWriteMakesNoLaterWrite();
    void failedSaveMessage();

private:
    QString configPath() const { return m_folder->filePath(u"Config.ini"_s); }

    std::unique_ptr<QTemporaryDir> m_folder;
};

void SettingsFileTest::init()
{
    // Replacing the pointer deletes the previous folder with its contents, so Config.ini does not
    // exist until a test writes it.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void SettingsFileTest::load_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<StoredSettings>("expected");

    QTest::newRow("shipped file") << readBytes(QString::fromUtf8(METRONOME_SHIPPED_CONFIG))
                                  << kDesignSettings;
    // A null array, unlike an empty one, tells load() to write no file at all.
    QTest::newRow("no file") << QByteArray() << StoredSettings{};
    // The key is there but under another section, so the tempo must stay 0.
    QTest::newRow("other section only") << "[CAPTIONS]\nLeTempo=180\n"_ba << StoredSettings{};
    QTest::newRow("accent on only as \"oui\" exactly")
        << "[METRONOME]\nBattActif=oui\n"_ba << StoredSettings{0, true, 0, 0, 0};
    QTest::newRow("\"Oui\" leaves the accent off")
        << "[METRONOME]\nBattActif=Oui\n"_ba << StoredSettings{};
    // Names match in any case, blanks and quotes around a value are dropped, and $C is hexadecimal
    // for 12. The volume 70000 comes back whole, although it does not fit in 16 bits.
    QTest::newRow("keys in other case, hex and blanks")
        << "[metronome]\r\nletempo = 500 \r\nBATTEMENT=$C\r\nlevolume=\"70000\"\r\nstyle=7\r\n"_ba
        << StoredSettings{500, false, 12, 70000, 7};
    // The arrows take positions as 16-bit values: 65566 is 30, -65535 is 1.
    QTest::newRow("positions as 16-bit values")
        << "[METRONOME]\nLeTempo=65566\nBattement=-65535\nLeVolume=-5\n"_ba
        << StoredSettings{30, false, 1, -5, 0};
    // Battement and LeVolume are absent from this file and read as 0.
    QTest::newRow("UTF-16 LE, as Notepad saves Unicode")
        << utf16Bytes(u"[METRONOME]\r\nLeTempo=200\r\nBattActif=oui\r\nStyle=3\r\n")
        << StoredSettings{200, true, 0, 0, 3};
    QTest::newRow("UTF-16 BE") << utf16Bytes(u"[Metronome]\r\nLeTempo= $C8 \r\n", true)
                               << StoredSettings{200, false, 0, 0, 0};
    // A number must fill the whole value: 4x gives 0, not 4. 9999999999 is above 2147483647, the
    // largest 32-bit int, and gives 0 as well.
    QTest::newRow("values that are not numbers read as 0")
        << "[METRONOME]\nLeTempo=vite\nBattement=4x\nLeVolume=\nStyle=9999999999\n"_ba
        << StoredSettings{};
}

void SettingsFileTest::load()
{
    QFETCH(QByteArray, content);
    QFETCH(StoredSettings, expected);

    if (!content.isNull())
        writeBytes(configPath(), content);
    const StoredSettings loaded = SettingsFile(configPath()).load();
    // Comparing field by field lets a failure show which setting differs and both its values.
    QCOMPARE(loaded.tempo, expected.tempo);
    QCOMPARE(loaded.accentOn, expected.accentOn);
    QCOMPARE(loaded.accentInterval, expected.accentInterval);
    QCOMPARE(loaded.volume, expected.volume);
    QCOMPARE(loaded.style, expected.style);
}

void SettingsFileTest::saveToNewFile()
{
    SettingsFile(configPath()).save({180, true, 4, 55000, 1});
    QCOMPARE(readBytes(configPath()),
             "[METRONOME]\r\nLeTempo=180\r\nBattActif=oui\r\nBattement=4\r\nLeVolume=55000\r\n"
             "Style=1\r\n"_ba);
}

void SettingsFileTest::saveThenLoad_data()
{
    QTest::addColumn<StoredSettings>("written");

    QTest::newRow("accent on") << StoredSettings{180, true, 4, 55000, 1};
    QTest::newRow("accent off, lowest values") << StoredSettings{29, false, 1, 0, 4};
    // The 16-bit limits must survive unwrapped. 2147483648 does not fit in an int, so the lowest
    // int is written as a subtraction.
    QTest::newRow("extreme integers") << StoredSettings{-32768, false, 32767, -2147483647 - 1, -1};
}

void SettingsFileTest::saveThenLoad()
{
    QFETCH(StoredSettings, written);

    SettingsFile file(configPath());
    file.save(written);
    const QByteArray once = readBytes(configPath());
    QVERIFY(file.load() == written);
    file.save(written);
    QCOMPARE(readBytes(configPath()), once); // saving twice gives the same file
}

enum class FileEncoding
{
    Windows1252,
    Utf16LittleEndian,
    Utf16BigEndian
};

void SettingsFileTest::saveKeepsTheUsersLines_data()
{
    QTest::addColumn<FileEncoding>("encoding");
    QTest::newRow("Windows-1252") << FileEncoding::Windows1252;
    QTest::newRow("UTF-16 LE, written back so") << FileEncoding::Utf16LittleEndian;
    QTest::newRow("UTF-16 BE, written back so") << FileEncoding::Utf16BigEndian;
}

void SettingsFileTest::saveKeepsTheUsersLines()
{
    QFETCH(FileEncoding, encoding);
    // The same function encodes the input and the expected result, so a save that changed the
    // encoding or the byte order would fail. The texts are ASCII, for which Latin-1 and
    // Windows-1252 give the same bytes.
    const auto encoded = [encoding](QStringView text) {
        return encoding == FileEncoding::Windows1252
                   ? text.toLatin1()
                   : utf16Bytes(text, encoding == FileEncoding::Utf16BigEndian);
    };

    writeBytes(configPath(), encoded(u"; my settings\r\n[Metronome]\r\nStyle=2\r\nMine=yes\r\n"
                                     u"LeTempo=90\r\n\r\n[Other]\r\nLeTempo=1\r\n"));
    SettingsFile(configPath()).save({120, false, 3, 100, 4});
    // Style and LeTempo change where they stand. The three missing keys go after the section's
    // last entry, before the blank line, and the LeTempo of the other section keeps its 1.
    QCOMPARE(readBytes(configPath()),
             encoded(u"; my settings\r\n[Metronome]\r\nStyle=4\r\nMine=yes\r\nLeTempo=120\r\n"
                     u"BattActif=non\r\nBattement=3\r\nLeVolume=100\r\n\r\n[Other]\r\n"
                     u"LeTempo=1\r\n"));
}

// A disk with room for a shorter file only: the first write (a longer tempo) cannot be made,
// while the second (a shorter accent switch) could. A save that went on after the failure would
// change the file.
void SettingsFileTest::failedFirstWriteMakesNoLaterWrite()
{
    const QByteArray content = "[METRONOME]\nLeTempo=1\nBattActif=a long value\n"_ba;
    writeBytes(configPath(), content);
    // The limit is the file's present size: 180 needs two characters more than 1, while oui is
    // nine shorter than the value it replaces.
    const auto room = static_cast<rlim_t>(content.size());

    {
        // The fixture is right only if the second write alone would succeed.
        const QString copy = m_folder->filePath(u"copy.ini"_s);
        writeBytes(copy, content);
        const FileSizeLimit limit(room);
        // An exception leaving this line would fail the test, so no check is needed.
        IniFile(copy).writeString(u"METRONOME", u"BattActif", u"oui");
    }

    {
        const FileSizeLimit limit(room);
        const StoredSettings settings{180, true, 4, 55000, 1};
        QVERIFY_THROWS_EXCEPTION(IniWriteError, SettingsFile(configPath()).save(settings));
    }
    QCOMPARE(readBytes(configPath()), content);
}

void SettingsFileTest::failedSaveMessage()
{
    // The folder named missing is never created, so the file cannot be created either.
    const QString path = m_folder->filePath(u"missing/Config.ini"_s);
    try {
        SettingsFile(path).save({180, true, 4, 55000, 1});
        QFAIL("the save did not fail");
    } catch (const IniWriteError &error) {
        QCOMPARE(error.message(), u"Impossible d'écrire dans "_s + path);
    }
}

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "tst_settingsfile.moc"
