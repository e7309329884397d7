/*
 * Checks how numbered pictures travel from the icon library file into a QLabel. Before a test
 * runs, an empty temporary folder becomes the current one, and the test then installs a library
 * there under the name the program opens, either the built one or one encoded on the spot.
 * Pictures are requested by file name, from an already loaded library or through the cache, and
 * the label's pixmap or its rendered pixels are compared. A request that fails must return false
 * and leave the label as it was.
 */
#include "../support/testkit.h"
#include "files/programfolder.h"
#include "icons/format/iconlibraryformat.h"
#include "icons/iconlibrary.h"
#include "icons/systemversion.h"
#include "ui/libraryiconcache.h"
#include "ui/showlibraryicon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The macro carries the path of the library made by the build. It is read from there even though
// the tests change the current folder.
const QString kBuiltLibrary = QStringLiteral(METRONOME_TEST_ICON_LIBRARY);
// Must equal the fill colour #ff00ff in the SVG squares below, because the search for the picture
// compares pixels exactly.
const QColor kPictureColour(0xff, 0x00, 0xff);

// A picture that fills its whole square, so where it lands in a label can be measured.
QByteArray solidSquareLibrary()
{
    const QByteArray square = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                              "<rect width='10' height='10' fill='#ff00ff'/></svg>"_ba;
    // Slot 0 stays empty and the square sits in slot 1, the number the placement test asks for.
    return IconLibraryFormat::encode({{0, {}}, {1, square}}).value();
}

// A library whose icon `number` is the solid square and every other slot empty.
QByteArray solidSquareAt(int number)
{
    const QByteArray square = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                              "<rect width='10' height='10' fill='#ff00ff'/></svg>"_ba;
    QList<IconLibraryFormat::Entry> entries;
    // The loop includes `number` itself: for 9 it makes ten entries, 0 to 9, with nine of them
    // empty.
    for (int i = 0; i <= number; ++i)
        entries.append({static_cast<quint32>(i), i == number ? square : QByteArray()});
    return IconLibraryFormat::encode(entries).value();
}

// Plain green at 20 by 20, so that a picture which was not replaced is easy to tell from a library
// icon.
QPixmap placeholderPicture()
{
    QPixmap picture(20, 20);
    picture.fill(Qt::green);
    return picture;
}

// Where the label shows the solid picture.
QRect pictureRectIn(QLabel &label)
{
    // grab() renders the label as on screen, so alignment and clipping count, which the pixmap
    // alone would not show.
    const QImage shown = label.grab().toImage();
    QRect found;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixelColor(x, y) == kPictureColour)
                found |= QRect(x, y, 1, 1);
    return found;
}

} // namespace

class ShowLibraryIconTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so no row sees a library left
    // by another.
    void init()
    {
        // The program opens the library by its bare name from its own folder.
        m_programDirectory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_programDirectory->isValid());
        QVERIFY(QDir::setCurrent(m_programDirectory->path()));
    }

    // Deleting the QTemporaryDir also removes the library installed in it.
    void cleanup() { m_programDirectory.reset(); }

    void linuxUsesPositions()
    {
        // This pins the tag of the system the tests run on; the next checks show that the tag
        // decides the addressing.
        QCOMPARE(systemVersionTag(), u"NOXP"_s);
        QCOMPARE(iconAddressingFor(systemVersionTag()), IconAddressing::ByPosition);
        QCOMPARE(iconAddressingFor(u"XP"_s), IconAddressing::ById);
    }

    // The label sizes differ from the requested picture size; the beat label, 45 by 41, is even
    // smaller than 48 both ways.
    void showsTheLibrarysPicture_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QSize>("labelSize");
        QTest::addColumn<int>("size");
        QTest::newRow("tempo") << 1 << QSize(49, 49) << 48;
        QTest::newRow("accent") << 3 << QSize(49, 49) << 48;
        QTest::newRow("volume") << 5 << QSize(33, 33) << 32;
        QTest::newRow("beat at rest") << 7 << QSize(45, 41) << 48;
        QTest::newRow("odd beat") << 9 << QSize(45, 41) << 48;
        QTest::newRow("even beat") << 11 << QSize(45, 41) << 48;
    }

    void showsTheLibrarysPicture()
    {
        QFETCH(int, number);
        QFETCH(QSize, labelSize);
        QFETCH(int, size);
        installLibrary(builtLibraryBytes());
        QLabel image;
        image.setFixedSize(labelSize);
        // With a picture already present, the test shows that it is replaced, not merely that an
        // empty label is filled.
        image.setPixmap(placeholderPicture());

        QVERIFY(showLibraryIcon(&image, number, size));

        const auto library = IconLibrary::load(kBuiltLibrary);
        QVERIFY(library);
        // By position the picture is drawn at the style's large icon size, not at the `size` asked
        // for, so the expected one is made the same way. It comes straight from the built file,
        // not from the installed copy.
        const int largeIcon = image.style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, &image);
        const QPixmap expected =
            library->iconAtPosition(number, largeIcon, image.devicePixelRatioF());
        QCOMPARE(image.pixmap().toImage(), expected.toImage());
    }

    void keepsThePreviousPictureWhenNothingCanBeShown_data()
    {
        QTest::addColumn<QByteArray>("libraryBytes");
        QTest::addColumn<int>("number");
        QTest::newRow("library missing") << QByteArray() << 1;
        QTest::newRow("library corrupt") << "MTRNMPDK and then nothing useful"_ba << 1;
        // The built library is intact in the last three rows; there the number alone makes the
        // request fail.
        QTest::newRow("empty slot") << builtLibraryBytes() << 2;
        QTest::newRow("number past the last slot") << builtLibraryBytes() << 12;
        QTest::newRow("negative number") << builtLibraryBytes() << -1;
    }

    void keepsThePreviousPictureWhenNothingCanBeShown()
    {
        QFETCH(QByteArray, libraryBytes);
        QFETCH(int, number);
        // An empty array means that no file is installed at all, which is the missing-library row.
        if (!libraryBytes.isEmpty())
            installLibrary(libraryBytes);
        QLabel image;
        image.setFixedSize(49, 49);
        const QPixmap before = placeholderPicture();
        image.setPixmap(before);

        QVERIFY(!showLibraryIcon(&image, number, 48));
        // Compared as images, because QPixmap has no comparison of its own.
        QCOMPARE(image.pixmap().toImage(), before.toImage());
    }

    void picturesOutliveTheLibrary()
    {
        // A window opens the library once for its icons; the file may vanish afterwards.
        installLibrary(builtLibraryBytes());
        auto library = IconLibrary::load(ProgramFiles::kIconLibrary.toString());
        QVERIFY(library);
        QLabel tempo;
        QLabel beat;
        // This overload takes the loaded library, so both labels are filled without opening the
        // file again.
        QVERIFY(showLibraryIcon(&tempo, *library, 1, 48));
        QVERIFY(showLibraryIcon(&beat, *library, 7, 48));
        const QImage tempoShown = tempo.pixmap().toImage();
        const QImage beatShown = beat.pixmap().toImage();

        // The library object goes before the file, so neither is left for the labels to lean on.
        library.reset();
        QVERIFY(QFile::remove(ProgramFiles::kIconLibrary.toString()));

        QCOMPARE(tempo.pixmap().toImage(), tempoShown);
        // A later beat finds no library and leaves the picture it has.
        QVERIFY(!showLibraryIcon(&beat, 9, 48));
        QCOMPARE(beat.pixmap().toImage(), beatShown);
        QVERIFY(!tempo.grab().toImage().isNull());
    }

    void cachedPicturesFollowTheLibraryFile()
    {
        // The beat indicator shows its pictures again and again: kept while the file stays the
        // same, and taken anew from whatever the file becomes.
        LibraryIconCache cache;
        QLabel beat;
        beat.setFixedSize(45, 41);
        installLibrary(builtLibraryBytes());
        QVERIFY(cache.show(&beat, 9, 48));
        const QImage fromBuilt = beat.pixmap().toImage();
        QVERIFY(cache.show(&beat, 11, 48));
        // Back to 9 after showing 11: the repeated picture must equal the first, so the cache may
        // not mix up numbers.
        QVERIFY(cache.show(&beat, 9, 48));
        QCOMPARE(beat.pixmap().toImage(), fromBuilt);

        // Replaced by another file, as an installer would.
        TestKit::writeFile(u"new.dll"_s, solidSquareAt(9));
        // QFile::rename does not overwrite, so the old file has to be removed first.
        QVERIFY(QFile::remove(ProgramFiles::kIconLibrary.toString()) &&
                QFile::rename(u"new.dll"_s, ProgramFiles::kIconLibrary.toString()));
        QVERIFY(cache.show(&beat, 9, 48));
        // The square's colour on the label shows that the picture came from the new file; a stale
        // cached one would be the built icon 9.
        QVERIFY(!pictureRectIn(beat).isEmpty());

        // Rewritten in place.
        installLibrary(builtLibraryBytes());
        QVERIFY(cache.show(&beat, 9, 48));
        QCOMPARE(beat.pixmap().toImage(), fromBuilt);

        // Damaged, then deleted: the picture shown stays; repaired: pictures again.
        installLibrary("MTRNMPDK and then nothing useful"_ba);
        // Icon 11 is requested while 9 is shown, so a wrongly served picture would change the
        // label and fail the next check.
        QVERIFY(!cache.show(&beat, 11, 48));
        QCOMPARE(beat.pixmap().toImage(), fromBuilt);
        QVERIFY(QFile::remove(ProgramFiles::kIconLibrary.toString()));
        QVERIFY(!cache.show(&beat, 11, 48));
        QCOMPARE(beat.pixmap().toImage(), fromBuilt);
        installLibrary(builtLibraryBytes());
        QVERIFY(cache.show(&beat, 11, 48));
        // Different from icon 9, so the repaired file was really read and the old picture did not
        // just stay.
        QVERIFY(beat.pixmap().toImage() != fromBuilt);
    }

    void placesThePicture_data()
    {
        QTest::addColumn<IconAddressing>("addressing");
        QTest::addColumn<QSize>("labelSize");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("centred");
        QTest::newRow("by position, centred in a square label")
            << IconAddressing::ByPosition << QSize(49, 49) << 48 << true;
        QTest::newRow("by position, centred in the beat label")
            << IconAddressing::ByPosition << QSize(45, 41) << 48 << true;
        // By id the picture keeps the requested 48 pixels and starts in the corner, which leaves
        // one free pixel at the right and bottom of a 49 label.
        QTest::newRow("by id, from the top-left of a square label")
            << IconAddressing::ById << QSize(49, 49) << 48 << false;
        QTest::newRow("by id, clipped by the beat label")
            << IconAddressing::ById << QSize(45, 41) << 48 << false;
    }

    void placesThePicture()
    {
        QFETCH(IconAddressing, addressing);
        QFETCH(QSize, labelSize);
        QFETCH(int, size);
        QFETCH(bool, centred);
        installLibrary(solidSquareLibrary());
        const auto library = IconLibrary::load(ProgramFiles::kIconLibrary.toString());
        QVERIFY(library);
        QLabel image;
        image.setFixedSize(labelSize);
        QVERIFY(showLibraryIcon(&image, *library, 1, size, addressing));

        const QRect shown = pictureRectIn(image);
        if (centred) {
            const int largeIcon =
                image.style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, &image);
            // The size is taken from the style instead of being a fixed number, since styles may
            // differ in it.
            QCOMPARE(shown.size(), QSize(largeIcon, largeIcon));
            // One pixel of slack, because a picture cannot sit exactly in the middle when the
            // space left over is odd.
            QVERIFY2(qAbs(shown.center().x() - image.rect().center().x()) <= 1, "not centred");
            QVERIFY2(qAbs(shown.center().y() - image.rect().center().y()) <= 1, "not centred");
        } else {
            // The 48 by 48 square is cut to the label: it stays whole in 49 by 49 and shrinks to
            // 45 by 41 in the beat label.
            QCOMPARE(shown, QRect(QPoint(0, 0), QSize(size, size)).intersected(image.rect()));
        }
    }

private:
    static QByteArray builtLibraryBytes()
    {
        QFile file(kBuiltLibrary);
        // An unreadable file gives an empty array instead of an error here; the comparisons in the
        // tests then fail.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void installLibrary(const QByteArray &bytes)
    {
        // The name is relative, so the file lands in the folder that init() made current.
        TestKit::writeFile(ProgramFiles::kIconLibrary.toString(), bytes);
    }

    // Held by pointer so that init() can make a fresh folder and cleanup() can delete it between
    // rows of the same test object.
    std::unique_ptr<QTemporaryDir> m_programDirectory;
};

QTEST_MAIN(ShowLibraryIconTest)
#include "tst_showlibraryicon.moc"
