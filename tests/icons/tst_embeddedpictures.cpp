/*
 * Checks the pictures built into the program: its icon, the information icon and the hand cursor.
 * Pictures are turned into a QImage and searched for expected colours, or compared pixel by pixel
 * with a fresh rendering of the SVG drawing in the source tree. The cursor loader is also given
 * names it must not know.
 */
#include "icons/embeddedpictures.h"
#include "icons/svg/svgpicture.h"

#include <QResource>
#include <QSvgRenderer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Stops at the first pixel that matches. A null image has no rows, so the answer for it is false.
bool containsColour(const QImage &image, const std::function<bool(QColor)> &matches)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (matches(image.pixelColor(x, y)))
                return true;
    return false;
}

// Leaves out the half-transparent pixels that smoothing puts along edges.
bool isOpaque(QColor colour)
{
    return colour.alpha() == 255;
}

} // namespace

class EmbeddedPicturesTest : public QObject
{
    Q_OBJECT

private slots:
    void programIconHasItsSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16 px, the small drawing") << 16;
        QTest::newRow("32 px") << 32;
        QTest::newRow("48 px") << 48;
    }

    void programIconHasItsSizes()
    {
        QFETCH(int, size);
        const QIcon icon = programIcon();
        // QIcon can shrink a larger picture to the size asked for, so a right-sized pixmap alone
        // would not prove that this size is provided.
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        const QImage picture = icon.pixmap(size).toImage();
        QCOMPARE(picture.size(), QSize(size, size));
        QVERIFY2(containsColour(picture, isOpaque), "the picture is blank");
        // The note is blue.
        QVERIFY(containsColour(
            picture, [](QColor c) { return isOpaque(c) && c.blue() > 180 && c.red() < 100; }));
    }

    // The stored pixels are the drawing itself: a picture changed without a rebuild of its
    // pixels, or pixels stored wrong, shows here.
    void programIconStoredSizesAreTheDrawing_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("picture");
        // Adjacent literals are joined by the compiler, so the folder and the rest of the path
        // form one UTF-16 string. The drawings are read from the source tree, which must be
        // present when the test runs.
        const QString small = PROJECT_SOURCE_DIR u"/resources/program/metronome-16.svg"_s;
        const QString full = PROJECT_SOURCE_DIR u"/resources/program/metronome.svg"_s;
        // The macro expands to the list of sizes. Sizes below the threshold are compared with the
        // small drawing, the others with the full one.
        for (const int size : {METRONOME_PROGRAM_ICON_SIZES})
            QTest::addRow("%d px", size)
                << size << (size < METRONOME_FULL_PROGRAM_ICON_FROM ? small : full);
    }

    void programIconStoredSizesAreTheDrawing()
    {
        QFETCH(int, size);
        QFETCH(QString, picture);
        // Stored, not drawn now: the icon would be right either way.
        QVERIFY(QResource(u":/pictures/program/metronome-%1.argb32"_s.arg(size)).isValid());
        QSvgRenderer renderer(picture);
        const QImage drawn = svgImage(renderer, size);
        QVERIFY(!drawn.isNull());
        // Images of different formats never compare equal, so the stored one is first brought to
        // the format of the drawn one.
        const QImage stored = programIcon().pixmap(size).toImage().convertToFormat(drawn.format());
        QCOMPARE(stored.size(), drawn.size());
        QVERIFY(stored == drawn);
    }

    void informationIconIsSixteenLogicalPixels_data()
    {
        QTest::addColumn<qreal>("devicePixelRatio");
        QTest::newRow("normal screen") << 1.0;
        QTest::newRow("2x screen") << 2.0;
    }

    void informationIconIsSixteenLogicalPixels()
    {
        QFETCH(qreal, devicePixelRatio);
        const QPixmap icon = informationIcon(devicePixelRatio);
        QVERIFY(!icon.isNull());
        // The logical size stays 16 at both ratios; at 2.0 the pixmap therefore has 32 pixels a
        // side.
        QCOMPARE(icon.deviceIndependentSize(), QSizeF(16, 16));
        QCOMPARE(icon.devicePixelRatio(), devicePixelRatio);
        const QImage picture = icon.toImage();
        // A white bubble holding a blue letter.
        QVERIFY(containsColour(picture, [](QColor c) { return c == QColor(Qt::white); }));
        QVERIFY(containsColour(
            picture, [](QColor c) { return isOpaque(c) && c.blue() > 150 && c.red() < 80; }));
    }

    void handCursor()
    {
        const std::optional<QCursor> cursor = loadCursorResource(u"CURSOR"_s);
        QVERIFY(cursor);
        QCOMPARE(cursor->hotSpot(), QPoint(13, 5));
        const QImage picture = cursor->pixmap().toImage();
        QCOMPARE(picture.size(), QSize(32, 32));
        // Two colours and transparency only, and the hot spot on the drawn fingertip.
        QVERIFY(!containsColour(picture, [](QColor c) {
            // QColor's comparison includes alpha, so a half-transparent black or white counts as a
            // foreign colour.
            return c.alpha() != 0 && c != QColor(Qt::black) && c != QColor(Qt::white);
        }));
        // Going down column 13, row 4 is transparent, row 5 is the black outline and row 6 the
        // white inside: the hot spot is the topmost drawn pixel there.
        QCOMPARE(picture.pixelColor(13, 5), QColor(Qt::black));
        QCOMPARE(picture.pixelColor(13, 4).alpha(), 0);
        QCOMPARE(picture.pixelColor(13, 6), QColor(Qt::white));
    }

    void unknownCursorName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("another cursor") << u"ARROW"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("wrong case") << u"cursor"_s;
        // Pasted unchecked into a resource path, this name could lead back to the real cursor. It
        // must be refused as a name.
        QTest::newRow("a path") << u"../cursors/CURSOR"_s;
        QTest::newRow("with the extension") << u"CURSOR.xpm"_s;
    }

    void unknownCursorName()
    {
        QFETCH(QString, name);
        QVERIFY(!loadCursorResource(name));
    }
};

// QPixmap, QIcon and QCursor need a GUI application, which the guiless variant would not create.
QTEST_MAIN(EmbeddedPicturesTest)
#include "tst_embeddedpictures.moc"
