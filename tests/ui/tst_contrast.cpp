// What reads on the window, measured from its own rendering under light and dark palettes.

#include "../support/fakesoundservice.h"
#include "icons/iconlibrary.h"
#include "metronome/iconnumbers.h"
#include "ui/image.h"
#include "ui/readablecolour.h"
#include "ui/unit1.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QTest>

#include <map>

using namespace Qt::StringLiterals;

namespace {

// Renders the real window under palettes built from a few colours and judges legibility from the
// grabbed pixels. Both window tests set the application palette, build a TForm1 on a fake sound
// service, show it, grab it and cut one control out with shownOf. mostCommon then gives the
// background, and mostContrasting or outlineStandingOut the figure held against the ReadableColour
// limits. The application palette is shared by the whole process, so init saves it and cleanup
// puts it back. The ratios test checks the contrast measure itself, on which the other two rest.
struct Colours
{
    QColor window;
    QColor highlight;
};

QPalette paletteOf(const Colours &colours)
{
    // Roles not set below keep the style's own values, whatever palette the desktop has.
    QPalette palette = QApplication::style()->standardPalette();
    // Lightness runs from 0 to 255: 0x32 is 50 and counts as dark, 0xEF is 239 and counts as
    // light.
    const bool dark = colours.window.lightness() < 128;
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
        palette.setColor(role, colours.window);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, dark ? QColor(0xEE, 0xEE, 0xEE) : QColor(Qt::black));
    // On a dark window the fields are darker still: darker(130) divides the brightness by 1.3, so
    // 50 becomes about 38.
    palette.setColor(QPalette::Base, dark ? colours.window.darker(130) : QColor(Qt::white));
    palette.setColor(QPalette::Highlight, colours.highlight);
    return palette;
}

// The colour most pixels of `image` have.
QRgb mostCommon(const QImage &image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // The image must have at least one pixel, or there is no entry to take. On a tie the lowest
    // colour value wins, as the map is sorted by colour and max_element keeps the first maximum.
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto &a, const auto &b) { return a.second < b.second; })
        ->first;
}

// The pixel of `image` that stands out most from `background`.
QColor mostContrasting(const QImage &image, const QColor &background)
{
    // Starting from the background, whose contrast with itself is 1, an image of one colour
    // returns that colour. Taking the extreme passes over the edge pixels of letters, which
    // smoothing blends into the background.
    QColor best = background;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (ReadableColour::contrast(pixel, background) >
                ReadableColour::contrast(best, background))
                best = pixel;
        }
    return best;
}

// What `widget` shows in the window's rendering.
QImage shownOf(const QImage &window, const QWidget *widget, qreal ratio)
{
    // Widget positions are in logical pixels and the rendering in device pixels, hence the
    // scaling: at ratio 2, a 52 by 13 label at (10, 20) is cut out as 104 by 26 at (20, 40).
    const QRect area(widget->mapTo(widget->window(), QPoint()), widget->size());
    return window.copy(QRect(area.topLeft() * ratio, area.size() * ratio))
        .convertToFormat(QImage::Format_RGB32);
}

// The share of the picture's outline, its opaque pixels beside transparent ones, that stands out
// from `background` at `ratio` at least in `shown`, what the window shows of it: the strongest
// of each outline pixel and its opaque neighbours, as an eye reads an edge. `picture` lies on
// `shown` at `offset`.
double outlineStandingOut(const QImage &shown, const QImage &picture, QPoint offset,
                          const QColor &background, double ratio)
{
    // Only where both overlap can be measured. A picture cut off by the edge of `shown` gets an
    // outline along the cut, as pixels beyond it count as transparent.
    const QRect area = shown.rect() & picture.rect().translated(offset);
    // Takes coordinates of `shown` and subtracts the offset to read the picture. The area test
    // comes first and keeps the read inside the picture; half opacity (128 of 255) counts as
    // opaque.
    auto opaque = [&](int x, int y) {
        return area.contains(x, y) && qAlpha(picture.pixel(x - offset.x(), y - offset.y())) >= 128;
    };
    int outline = 0;
    int standing = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // Leaves out transparent pixels and those with all four direct neighbours opaque. Of a
            // solid 3 by 3 square, the eight outer pixels are outline and the centre is not.
            if (!opaque(x, y) ||
                (opaque(x - 1, y) && opaque(x + 1, y) && opaque(x, y - 1) && opaque(x, y + 1)))
                continue;
            // 1 is the lowest contrast there is. The loops also visit the pixel itself, and skip
            // transparent neighbours so that the background beside the picture is not measured as
            // part of it.
            double best = 1;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (opaque(x + dx, y + dy))
                        best = std::max(best, ReadableColour::contrast(
                                                  shown.pixelColor(x + dx, y + dy), background));
            ++outline;
            standing += best >= ratio ? 1 : 0;
        }
    // A picture without any opaque pixel gives 0, which fails a minimum share instead of dividing
    // by zero.
    return outline == 0 ? 0.0 : double(standing) / outline;
}

} // namespace

// Qt Test runs init and cleanup around each data row, so each one starts from the same palette and
// folder.
class TestContrast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void ratios_data();
    void ratios();
    void styleCaptionReads_data();
    void styleCaptionReads();
    void picturesStandOut_data();
    void picturesStandOut();

private:
    QPalette m_palette;
};

void TestContrast::init()
{
    m_palette = QApplication::palette();
    // The icon library is loaded by its bare name and the form gets its folder from currentPath,
    // so both depend on this.
    QDir::setCurrent(qEnvironmentVariable("METRONOME_PROGRAM_DIR"));
}

void TestContrast::cleanup()
{
    QApplication::setPalette(m_palette);
}

void TestContrast::ratios_data()
{
    QTest::addColumn<QColor>("one");
    QTest::addColumn<QColor>("other");
    QTest::addColumn<double>("ratio");
    // The two extremes of luminance: (1 + 0.05) / (0 + 0.05) = 21.
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same") << QColor(0x30, 0x8C, 0xC6) << QColor(0x30, 0x8C, 0xC6) << 1.0;
    // This pair and the next stay under 4.5:1, so the plain highlight colour would not do for the
    // caption in styleCaptionReads.
    QTest::newRow("the light palette's highlight")
        << QColor(0x30, 0x8C, 0xC6) << QColor(0xEF, 0xEF, 0xEF) << 3.21;
    QTest::newRow("a dark palette's highlight")
        << QColor(0x30, 0x7C, 0xAD) << QColor(0x32, 0x32, 0x32) << 2.82;
}

void TestContrast::ratios()
{
    QFETCH(QColor, one);
    QFETCH(QColor, other);
    QFETCH(double, ratio);
    // Checked in both orders, as callers may pass text and background either way round. The
    // tolerance matches expected values rounded to two decimals.
    QVERIFY(qAbs(ReadableColour::contrast(one, other) - ratio) < 0.01);
    QVERIFY(qAbs(ReadableColour::contrast(other, one) - ratio) < 0.01);
}

void TestContrast::styleCaptionReads_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("highlight");
    QTest::addColumn<bool>("setWhileOpen"); // a desktop that changes its theme
    QTest::newRow("light (Fusion)")
        << QColor(0xEF, 0xEF, 0xEF) << QColor(0x30, 0x8C, 0xC6) << false;
    QTest::newRow("dark (Adwaita)")
        << QColor(0x32, 0x32, 0x32) << QColor(0x30, 0x7C, 0xAD) << false;
    QTest::newRow("dark, set while open")
        << QColor(0x32, 0x32, 0x32) << QColor(0x30, 0x7C, 0xAD) << true;
    QTest::newRow("dark with a deep highlight")
        << QColor(0x30, 0x30, 0x30) << QColor(0x2A, 0x5D, 0x8F) << false;
}

// "Choix Style" at 4.5:1 at least against the window's background, and still in the title's hue.
void TestContrast::styleCaptionReads()
{
    QFETCH(QColor, window);
    QFETCH(QColor, highlight);
    QFETCH(bool, setWhileOpen);

    // The palette goes in before the form is built, or, in the row set while open, after it: that
    // form has to take up colours it was not built with.
    if (!setWhileOpen)
        QApplication::setPalette(paletteOf({window, highlight}));
    FakeSoundService sounds;
    TForm1 form(sounds, UserFiles::inProgramFolder(QDir::currentPath() + u'/'));
    if (setWhileOpen)
        QApplication::setPalette(paletteOf({window, highlight}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QPixmap rendering = form.grab();
    const QImage caption = shownOf(rendering.toImage(), form.Label8, rendering.devicePixelRatio());
    const QColor background = QColor::fromRgb(mostCommon(caption));
    // Makes sure that the most common pixel is the window's colour and not the text's, before the
    // contrast is measured against it.
    QCOMPARE(background, window);
    const QColor text = mostContrasting(caption, background);
    const double ratio = ReadableColour::contrast(text, background);
    QVERIFY2(ratio >= ReadableColour::kTextContrast,
             qPrintable(u"%1 on %2: %3:1"_s.arg(text.name(), background.name()).arg(ratio)));
    // The title's hue, a little off at most from 8-bit rounding.
    const int hueOff = qAbs(text.hslHue() - highlight.hslHue());
    // Hues lie on a circle of 360 degrees, so a difference of 356 counts as 4. A grey text has hue
    // -1 and fails against these highlights, whose hues are about 203 to 210.
    QVERIFY2(qMin(hueOff, 360 - hueOff) <= 4, qPrintable(text.name()));
}

void TestContrast::picturesStandOut_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("number");
    const struct
    {
        const char *name;
        QColor window;
    } palettes[] = {{"light", QColor(0xEF, 0xEF, 0xEF)},
                    {"dark", QColor(0x32, 0x32, 0x32)},
                    {"darker", QColor(0x1E, 0x1E, 0x1E)}};
    const struct
    {
        const char *image;
        int number;
    } pictures[] = {{"Image2", IconNumber::kTempo},
                    {"Image1", IconNumber::kAccent},
                    {"Image3", IconNumber::kVolume},
                    {"Image4", IconNumber::kBeatAtRest}};
    // Each picture is tried on each palette, 12 rows in all.
    for (const auto &palette : palettes)
        for (const auto &picture : pictures)
            QTest::addRow("%s, icon %d", palette.name, picture.number)
                << palette.window << QString::fromLatin1(picture.image) << picture.number;
}

// The group pictures and the beat indicator keep their outlines at 3:1 at least against a dark
// window background; on a light one they are the pictures as drawn.
void TestContrast::picturesStandOut()
{
    QFETCH(QColor, window);
    QFETCH(QString, image);
    QFETCH(int, number);

    QApplication::setPalette(paletteOf({window, QColor(0x30, 0x8C, 0xC6)}));
    FakeSoundService sounds;
    TForm1 form(sounds, UserFiles::inProgramFolder(QDir::currentPath() + u'/'));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *picture = form.findChild<Image *>(image);
    // The lookup gives null if no Image has that name; the test must end here, as the pointer is
    // used below.
    QVERIFY(picture);

    const QPixmap rendering = form.grab();
    const QImage shown = shownOf(rendering.toImage(), picture, rendering.devicePixelRatio());
    const QColor background = QColor::fromRgb(mostCommon(shown));
    // The group's own background, a shade off the window's in some styles.
    const QImage drawn = picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = rendering.devicePixelRatio();
    const QSize drawnSize = picture->pixmap().deviceIndependentSize().toSize();
    // Finds where the label places its picture, then scales to device pixels. A 32 pixel picture
    // centred in a 49 pixel label starts at 8, or at 16 when the ratio is 2.
    const QPoint offset =
        QStyle::alignedRect(Qt::LeftToRight, picture->alignment(), drawnSize, picture->rect())
            .topLeft() *
        ratio;
    const double share =
        outlineStandingOut(shown, drawn, offset, background, ReadableColour::kGraphicContrast);
    // 36 of 40 outline pixels are enough on a dark window. On a light one the picture must equal
    // the library's drawing pixel for pixel, so any change made for contrast fails there.
    if (window.lightness() < 128)
        QVERIFY2(share >= 0.9, qPrintable(u"%1 of the outline at 3:1"_s.arg(share)));
    else {
        const auto library = IconLibrary::load(u"PDK.dll"_s);
        QVERIFY(library);
        // The library's own drawing, at the size the window shows it (ids are positions).
        QCOMPARE(picture->pixmap().toImage(),
                 library->iconAtPosition(number, drawnSize.width(), ratio).toImage());
    }
}

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
