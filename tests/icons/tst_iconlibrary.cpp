/*
 * Checks the icon library in three ways: the file made by the build is compared with the list of
 * pictures, its icons are rendered by id and by position, and damaged files are offered to the
 * loader. The damaged files start from the good one and go through loadBytes(), which writes them
 * to disk and loads them as a library. Some keep the old digest and can be refused for that alone;
 * others get a fresh digest, so that a check of the layout has to refuse them. The encoder is
 * tested directly, for round trips and for entries it must reject.
 */
#include "../support/testkit.h"
#include "icons/format/iconlibraryformat.h"
#include "icons/iconlibrary.h"
#include "metronome/iconnumbers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString kBuiltLibrary = QStringLiteral(METRONOME_TEST_ICON_LIBRARY);

// Gives an empty array when the file cannot be opened. Callers notice it because empty bytes
// neither decode nor load.
QByteArray builtLibraryBytes()
{
    QFile file(kBuiltLibrary);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces the trailing digest so the file passes the integrity check and only the layout
// checks stand between it and the reader.
QByteArray withFreshDigest(QByteArray file)
{
    // The digest covers everything before it, so the old one must go before the hash is computed.
    // Whatever the last bytes are, they are lost: a file built by hand needs a filler there.
    file.chop(IconLibraryFormat::kDigestSize);
    file.append(QCryptographicHash::hash(file, QCryptographicHash::Sha256));
    return file;
}

// Overwrites four bytes, least significant first. There is no bounds check, so at + 4 must not
// exceed the file's size. The file is passed by value and the caller's copy stays as it was.
QByteArray withWord(QByteArray file, qsizetype at, quint32 value)
{
    qToLittleEndian(value, file.data() + at);
    return file;
}

// Toggling a bit changes the byte whatever its value was. The digest is left as it is, and so no
// longer matches.
QByteArray withBitFlipped(QByteArray file, qsizetype at)
{
    file[at] = char(file[at] ^ 0x10);
    return file;
}

// Start of a table row, which holds the id at +0, the picture's offset at +4 and its length at +8.
// With 12 rows numbered 0 to 11, tableRow(12) is the first byte after the table.
qsizetype tableRow(int row)
{
    return IconLibraryFormat::kHeaderSize + IconLibraryFormat::kEntrySize * row;
}

// One slot whose picture fills the whole square with a single colour.
QByteArray solidSquareSvg()
{
    return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
           "<rect width='10' height='10' fill='#ff00ff'/></svg>"_ba;
}

} // namespace

// Lets entries travel in a QVariant, which is how QTest stores the columns of its data rows.
Q_DECLARE_METATYPE(IconLibraryFormat::Entry)

class IconLibraryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(kBuiltLibrary), qPrintable(kBuiltLibrary));
        // Loaded once and shared by the tests that render. If this function fails, QTest runs none
        // of the tests, so they can use the pointer without checking it.
        m_library = IconLibrary::load(kBuiltLibrary);
        QVERIFY(m_library);
    }

    // The library the build wrote holds, in each slot, the picture the list names for its number,
    // byte for byte, and nothing in the others; the code's numbers are the list's.
    void libraryHoldsTheListedPictures()
    {
        // Decoding the file directly gives the stored bytes, which IconLibrary would only show as
        // rendered pictures.
        const std::optional<QList<IconLibraryFormat::Entry>> entries =
            IconLibraryFormat::decode(builtLibraryBytes());
        QVERIFY(entries);
        QCOMPARE(entries->size(), IconNumber::kIconSlots);
        QList<int> listed;
        // Items have the form number=path and are separated by a bar. The path is everything after
        // the first equals sign, so it may contain others.
        for (const QString &item : QStringLiteral(METRONOME_TEST_ICON_LIST).split(u'|')) {
            const int number = item.section(u'=', 0, 0).toInt();
            QFile picture(item.section(u'=', 1));
            QVERIFY2(picture.open(QIODevice::ReadOnly), qPrintable(picture.fileName()));
            // Must come before at(), which needs an index inside the list.
            QVERIFY(number >= 0 && number < entries->size());
            QVERIFY2(entries->at(number).data == picture.readAll(),
                     qPrintable(u"slot %1 does not hold %2"_s.arg(number).arg(picture.fileName())));
            listed << number;
        }
        // The order counts here as well: the list must name its numbers in the order of kListed.
        QCOMPARE(listed, QList<int>(IconNumber::kListed.begin(), IconNumber::kListed.end()));
        for (qsizetype slot = 0; slot < entries->size(); ++slot) {
            // Each id equals its position, which is why iconById() and iconAtPosition() can be
            // expected to agree on this library.
            QCOMPARE(entries->at(slot).id, quint32(slot));
            if (!listed.contains(int(slot)))
                QVERIFY2(entries->at(slot).data.isEmpty(), qPrintable(u"slot %1"_s.arg(slot)));
        }
    }

    void bothAddressingsGiveTheSamePicture_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("devicePixelRatio");
        for (const int number : {1, 3, 5, 7, 9, 11}) {
            QTest::addRow("icon %d at 48", number) << number << 48 << 1.0;
            QTest::addRow("icon %d at 32", number) << number << 32 << 1.0;
            QTest::addRow("icon %d at 32 on a 2x screen", number) << number << 32 << 2.0;
            // 33 × 1.5 is 49.5, so this row shows how a fraction of a pixel is rounded.
            QTest::addRow("icon %d at 33 on a 1.5x screen", number) << number << 33 << 1.5;
        }
    }

    void bothAddressingsGiveTheSamePicture()
    {
        QFETCH(int, number);
        QFETCH(int, size);
        QFETCH(qreal, devicePixelRatio);
        const QPixmap byId = m_library->iconById(number, size, devicePixelRatio);
        const QPixmap byPosition = m_library->iconAtPosition(number, size, devicePixelRatio);
        QVERIFY(!byId.isNull());
        // Rounded up: 49.5 gives an edge of 50 pixels, while 32 on a 2x screen gives exactly 64.
        const int edge = int(std::ceil(size * devicePixelRatio));
        QCOMPARE(byId.size(), QSize(edge, edge));
        QCOMPARE(byId.devicePixelRatio(), devicePixelRatio);
        QCOMPARE(byPosition.toImage(), byId.toImage());
        QVERIFY2(hasOpaquePixels(byId.toImage()), "the picture is blank");
    }

    void beatIndicatorsDiffer_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("odd beat against even beat") << 9 << 11;
        QTest::newRow("at rest against odd beat") << 7 << 9;
        QTest::newRow("at rest against even beat") << 7 << 11;
    }

    void beatIndicatorsDiffer()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        // Both are rendered at the same size and ratio, so a difference can only come from the
        // drawings.
        const QImage a = m_library->iconById(first, 48, 1).toImage();
        const QImage b = m_library->iconById(second, 48, 1).toImage();
        QVERIFY(a != b);
    }

    void noIcon_data()
    {
        QTest::addColumn<int>("number");
        for (const int empty : {2, 4, 6, 8, 10})
            QTest::addRow("empty slot %d", empty) << empty;
        QTest::newRow("just past the last slot") << 12;
        // Ids are unsigned in the file, but the lookups must also cope with a negative number.
        QTest::newRow("negative") << -1;
        QTest::newRow("far out") << 1000;
    }

    void noIcon()
    {
        QFETCH(int, number);
        QVERIFY(m_library->iconById(number, 48, 1).isNull());
        QVERIFY(m_library->iconAtPosition(number, 48, 1).isNull());
    }

    void nonsenseSizesGiveNoPicture_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("devicePixelRatio");
        QTest::newRow("zero size") << 0 << 1.0;
        QTest::newRow("negative size") << -48 << 1.0;
        QTest::newRow("zero ratio") << 48 << 0.0;
        // Every ordered comparison with NaN is false, so a plain test for ratio <= 0 would let it
        // through.
        QTest::newRow("not-a-number ratio") << 48 << qQNaN();
        // At four bytes a pixel, a square of this size would take 4 × 10^12 bytes.
        QTest::newRow("gigantic") << 1'000'000 << 1.0;
    }

    void nonsenseSizesGiveNoPicture()
    {
        QFETCH(int, size);
        QFETCH(qreal, devicePixelRatio);
        // Icon 1 does render at sensible sizes, so a null pixmap here is due to the size or the
        // ratio.
        QVERIFY(m_library->iconById(1, size, devicePixelRatio).isNull());
    }

    void intactCopyLoads()
    {
        // The control for corruptedFileIsRefused: the same route with unmodified bytes works.
        QVERIFY(loadBytes(builtLibraryBytes()));
    }

    void corruptedFileIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = builtLibraryBytes();
        // The offsets below assume a real library; an unreadable file would give no bytes to cut
        // or change.
        QVERIFY(good.size() > 1024);
        const qsizetype digestStart = good.size() - IconLibraryFormat::kDigestSize;
        const qsizetype firstBlob = qFromLittleEndian<quint32>(good.constData() + tableRow(0) + 4);

        QTest::newRow("empty file") << QByteArray();
        // The count occupies bytes 12 to 15, so a cut at 15 splits it and a cut at 16 just keeps
        // it. The later lengths stop after the table, halfway, before the digest and one byte
        // short.
        for (const qsizetype length : {qsizetype(1), qsizetype(8), qsizetype(15), qsizetype(16),
                                       tableRow(12), good.size() / 2, digestStart, good.size() - 1})
            QTest::addRow("truncated to %lld bytes", qlonglong(length)) << good.first(length);
        // The extra byte shifts the place where the digest is expected, so the hash no longer
        // agrees.
        QTest::newRow("one byte appended") << good + '\n';

        const std::pair<const char *, qsizetype> regions[] = {
            {"magic", 3},
            {"version", 8},
            {"reserved", 11},
            {"count", 12},
            {"an entry's id", tableRow(3)},
            {"an entry's offset", tableRow(3) + 4},
            {"an entry's length", tableRow(3) + 8},
            {"an empty entry's length", tableRow(2) + 8},
            {"a picture", firstBlob + 40},
            {"the last picture byte", digestStart - 1},
            {"the digest", digestStart + 7},
        };
        for (const auto &[region, at] : regions)
            QTest::addRow("bit flipped in %s", region) << withBitFlipped(good, at);

        QByteArray garbage(good.size(), Qt::Uninitialized);
        // The fixed seed gives the same garbage on each run, so a failure can be repeated.
        QRandomGenerator random(20240611);
        for (char &byte : garbage)
            byte = char(random.bounded(256));
        QTest::newRow("garbage of the library's size") << garbage;
        // The digest is right for these bytes, so the refusal has to come from the random header
        // and table behind the magic.
        QTest::newRow("garbage behind a valid magic") << withFreshDigest(good.first(8) + garbage);
        QTest::newRow("a text file") << "PDK.dll is not here, sorry\n"_ba;

        // Layout lies behind a correct digest: only the structural checks can refuse these.
        QTest::newRow("count of 2^32 - 1") << withFreshDigest(withWord(good, 12, 0xFFFFFFFFu));
        QTest::newRow("count one above the format's maximum")
            << withFreshDigest(withWord(good, 12, IconLibraryFormat::kMaxEntries + 1));
        // An empty library is a header followed by the digest. With a count of 1, the first row
        // would have to be read from the digest's bytes.
        QTest::newRow("table running into the digest")
            << withFreshDigest(withWord(IconLibraryFormat::encode({}).value(), 12, 1));
        // In 32-bit arithmetic the end would wrap round: 0xFFFFFFF0 + 0x20 is 0x10, which looks
        // like a position well inside the file.
        QTest::newRow("offset near 2^32")
            << withFreshDigest(withWord(good, tableRow(3) + 4, 0xFFFFFFF0u));
        QTest::newRow("offset inside the table")
            << withFreshDigest(withWord(good, tableRow(3) + 4, quint32(tableRow(1))));
        // Here too a 32-bit sum would wrap, to one less than the offset.
        QTest::newRow("length of 2^32 - 1")
            << withFreshDigest(withWord(good, tableRow(3) + 8, 0xFFFFFFFFu));
        // The length is chosen so that the picture ends at digestStart + 1. With an offset of 900
        // and a digest at 1000 it would be 101, ending at 1001.
        QTest::newRow("picture overlapping the digest by one byte") << withFreshDigest(
            withWord(good, tableRow(11) + 8,
                     quint32(digestStart -
                             qFromLittleEndian<quint32>(good.constData() + tableRow(11) + 4) + 1)));
        // Row 2 has no picture, and an entry of length 0 must have offset 0.
        QTest::newRow("empty entry with an offset")
            << withFreshDigest(withWord(good, tableRow(2) + 4, quint32(firstBlob)));
        // Row 2 takes the id of row 1.
        QTest::newRow("two entries with one id") << withFreshDigest(withWord(good, tableRow(2), 1));
        // The word at 8 becomes 2, and its last byte, the reserved one at 11, is zero.
        QTest::newRow("future version") << withFreshDigest(withWord(good, 8, 2));

        // Builds a library with one row whose picture alone is as large as a whole file may be.
        // Count, offset and length all agree with the bytes, so only the bound on the file's size
        // can refuse it.
        QByteArray oversized = good.first(tableRow(12));
        oversized = withWord(oversized, 12, 1);
        oversized = withWord(oversized, tableRow(0) + 4, quint32(tableRow(1)));
        oversized = withWord(oversized, tableRow(0) + 8, quint32(IconLibraryFormat::kMaxFileSize));
        oversized.resize(tableRow(1));
        oversized.append(QByteArray(IconLibraryFormat::kMaxFileSize, ' '));
        // Room for the digest: withFreshDigest() removes this many bytes before it hashes, and
        // would otherwise cut the end off the picture.
        oversized.append(QByteArray(IconLibraryFormat::kDigestSize, '\0'));
        QTest::newRow("well-formed but larger than 4 MiB") << withFreshDigest(oversized);
    }

    void corruptedFileIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!loadBytes(bytes));
    }

    void unreadablePathIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing file") << m_directory.filePath(u"missing/PDK.dll"_s);
        QTest::newRow("a directory") << m_directory.path();
        // Reading this to its end would never finish, so load() has to give up by itself.
        QTest::newRow("an endless device") << u"/dev/zero"_s;
        QTest::newRow("empty path") << QString();
    }

    void unreadablePathIsRefused()
    {
        QFETCH(QString, path);
        QVERIFY(!IconLibrary::load(path));
    }

    void pictureTheRendererRejectsIsNoIcon_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::newRow("not XML") << "\x89PNG\r\n\x1a\n not an svg"_ba;
        QTest::newRow("XML but not SVG") << "<html><body>hello</body></html>"_ba;
        QTest::newRow("unterminated SVG") << "<svg xmlns='http://www.w3.org/2000/svg'><rect"_ba;
    }

    void pictureTheRendererRejectsIsNoIcon()
    {
        QFETCH(QByteArray, picture);
        // The sound picture in slot 0 shows that a bad neighbour does not spoil the rest of the
        // library.
        const auto file = IconLibraryFormat::encode({{0, solidSquareSvg()}, {1, picture}});
        QVERIFY(file);
        const std::unique_ptr<IconLibrary> library = loadBytes(*file);
        // The file still loads, because its layout is right; the bad picture shows only when it is
        // asked for.
        QVERIFY(library);
        QVERIFY(!library->iconById(0, 16, 1).isNull());
        QVERIFY(library->iconById(1, 16, 1).isNull());
        QVERIFY(library->iconAtPosition(1, 16, 1).isNull());
    }

    void encodedEntriesDecodeUnchanged()
    {
        // The ids are neither sorted nor consecutive and two pictures are empty, so the round trip
        // must keep the order, the ids and the empty entries.
        const QList<IconLibraryFormat::Entry> entries = {
            {0, solidSquareSvg()}, {1, {}}, {7, "<svg/>"_ba}, {3, {}}};
        const auto file = IconLibraryFormat::encode(entries);
        QVERIFY(file);
        const auto decoded = IconLibraryFormat::decode(*file);
        QVERIFY(decoded);
        QVERIFY(*decoded == entries);
    }

    void encoderRefusesWhatTheReaderWould_data()
    {
        QTest::addColumn<QList<IconLibraryFormat::Entry>>("entries");
        // The second entry has no picture, but its id still counts as a duplicate.
        QTest::newRow("two entries with one id")
            << QList<IconLibraryFormat::Entry>{{4, "<svg/>"_ba}, {4, {}}};
        QTest::newRow("more entries than the format allows")
            << QList<IconLibraryFormat::Entry>(IconLibraryFormat::kMaxEntries + 1);
        // The picture alone reaches the bound, so the header, the row and the digest take the file
        // over it.
        QTest::newRow("pictures larger than the file size bound")
            << QList<IconLibraryFormat::Entry>{
                   {0, QByteArray(IconLibraryFormat::kMaxFileSize, ' ')}};
    }

    void encoderRefusesWhatTheReaderWould()
    {
        QFETCH(QList<IconLibraryFormat::Entry>, entries);
        QVERIFY(!IconLibraryFormat::encode(entries));
    }

private:
    static bool hasOpaquePixels(const QImage &image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    return true;
        return false;
    }

    // Each call overwrites the same file in the test's folder. The result is null when the library
    // is refused.
    std::unique_ptr<IconLibrary> loadBytes(const QByteArray &bytes)
    {
        const QString path = m_directory.filePath(u"PDK.dll"_s);
        TestKit::writeFile(path, bytes);
        return IconLibrary::load(path);
    }

    // Created with the test object, before any slot runs, so the functions that supply data rows
    // can already use its path.
    QTemporaryDir m_directory;
    std::unique_ptr<IconLibrary> m_library;
};

QTEST_MAIN(IconLibraryTest)
#include "tst_iconlibrary.moc"
