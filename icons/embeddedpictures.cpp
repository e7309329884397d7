#include "icons/embeddedpictures.h"

#include "icons/svg/svgpicture.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QResource>
#include <QSvgRenderer>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kInformationIconSize = 16;
// Below this edge the simplified drawing reads better than the full one (the build's rule).
constexpr int kFullProgramIconFrom = METRONOME_FULL_PROGRAM_ICON_FROM;

QPixmap renderSvg(const QString &resourcePath, int size, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resourcePath);
    return svgPixmap(renderer, size, devicePixelRatio);
}

constexpr int kProgramIconSizes[] = {METRONOME_PROGRAM_ICON_SIZES};

// The program's icon at a stored size: its pixels as the build drew them, used where they lie in
// the program's resources. Null when `edge` is not stored.
QImage storedProgramIcon(int edge)
{
    const QResource pixels(u":/pictures/program/metronome-%1.argb32"_s.arg(edge));
    const qint64 bytes = qint64(edge) * edge * 4;
    if (!pixels.isValid() || pixels.size() != bytes ||
        pixels.compressionAlgorithm() != QResource::NoCompression)
        return {};
    return QImage(pixels.data(), edge, edge, edge * 4, QImage::Format_ARGB32_Premultiplied);
}

// The program's icon, made at the size asked for when it is asked for, and not kept: the window
// system takes every size when a window is shown, and holding the seven pictures meanwhile would
// cost some 360 KB for nothing. The sizes it is offered at are stored as pixels; any other is
// drawn.
class ProgramIconEngine final : public QIconEngine
{
public:
    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int edge = std::min(size.width(), size.height());
        if (const QImage stored = storedProgramIcon(edge); !stored.isNull())
            return QPixmap::fromImage(stored);
        return drawn(edge, 1);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
        painter->drawPixmap(rect.topLeft(), drawn(std::min(rect.width(), rect.height()), ratio));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int edge : kProgramIconSizes)
            sizes.append(QSize(edge, edge));
        return sizes;
    }

    QIconEngine *clone() const override { return new ProgramIconEngine; }
    QString key() const override { return u"metronome-program-icon"_s; }

private:
    static QPixmap drawn(int size, qreal devicePixelRatio)
    {
        if (size <= 0)
            return {};
        return renderSvg(size < kFullProgramIconFrom ? u":/pictures/program/metronome-16.svg"_s
                                                     : u":/pictures/program/metronome.svg"_s,
                         size, devicePixelRatio);
    }
};

// The hot spot from an XPM's values line ("width height colours chars-per-pixel x y").
std::optional<QPoint> xpmHotSpot(const QByteArray &xpm)
{
    const qsizetype open = xpm.indexOf('"');
    const qsizetype close = open < 0 ? -1 : xpm.indexOf('"', open + 1);
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> values = xpm.sliced(open + 1, close - open - 1).simplified().split(' ');
    if (values.size() != 6)
        return std::nullopt;
    bool xOk = false;
    bool yOk = false;
    const QPoint hotSpot(values[4].toInt(&xOk), values[5].toInt(&yOk));
    if (!xOk || !yOk)
        return std::nullopt;
    return hotSpot;
}

// The picture of an XPM file read as the C array it is, without QImageReader: the reader would
// first load every image format plugin installed to ask each whether it knows the data. The
// strings must be exactly the values line, the colours and the rows it announces.
QImage xpmImage(const QByteArray &xpm)
{
    QList<QByteArray> strings;
    for (qsizetype open = xpm.indexOf('"'); open >= 0; open = xpm.indexOf('"', open + 1)) {
        const qsizetype close = xpm.indexOf('"', open + 1);
        if (close < 0)
            return {};
        strings.append(xpm.sliced(open + 1, close - open - 1));
        open = close;
    }
    if (strings.isEmpty())
        return {};
    const QList<QByteArray> values = strings.first().simplified().split(' ');
    bool ok[4] = {};
    const int width = values.value(0).toInt(&ok[0]);
    const int height = values.value(1).toInt(&ok[1]);
    const int colours = values.value(2).toInt(&ok[2]);
    const int charsPerPixel = values.value(3).toInt(&ok[3]);
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || width <= 0 ||
        height <= 0 || colours <= 0 || charsPerPixel <= 0 ||
        strings.size() != 1 + qsizetype(colours) + height)
        return {};
    // Qt reads each row to its announced length, whatever the string holds.
    const qsizetype rowLength = qsizetype(width) * charsPerPixel;
    if (!std::all_of(strings.cend() - height, strings.cend(),
                     [rowLength](const QByteArray &row) { return row.size() == rowLength; }))
        return {};
    std::vector<const char *> lines;
    lines.reserve(static_cast<std::size_t>(strings.size()));
    for (const QByteArray &line : strings)
        lines.push_back(line.constData());
    return QImage(lines.data());
}

} // namespace

QIcon programIcon()
{
    return QIcon(new ProgramIconEngine);
}

QPixmap informationIcon(qreal devicePixelRatio)
{
    if (!(devicePixelRatio > 0) || devicePixelRatio > 16)
        return {};
    return renderSvg(u":/pictures/information.svg"_s, kInformationIconSize, devicePixelRatio);
}

std::optional<QCursor> loadCursorResource(const QString &name)
{
    // Resource names are plain words; anything else must not be turned into a path.
    const auto isPlain = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
               c == u'_';
    };
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isPlain))
        return std::nullopt;
    QFile file(u":/pictures/cursors/"_s + name + u".xpm"_s);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray xpm = file.readAll();
    const std::optional<QPoint> hotSpot = xpmHotSpot(xpm);
    const QImage image = xpmImage(xpm);
    if (!hotSpot || image.isNull() || !image.rect().contains(*hotSpot))
        return std::nullopt;
    return QCursor(QPixmap::fromImage(image), hotSpot->x(), hotSpot->y());
}
