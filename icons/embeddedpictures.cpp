#include "icons/embeddedpictures.h"

#include "icons/svgpicture.h"

#include <QFile>
#include <QImage>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSmallProgramIconSize = 16;
constexpr int kInformationIconSize = 16;

QPixmap renderSvg(const QString &resourcePath, int size, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resourcePath);
    return svgPixmap(renderer, size, devicePixelRatio);
}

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

} // namespace

QIcon programIcon()
{
    QIcon icon;
    icon.addPixmap(renderSvg(u":/pictures/program/metronome-16.svg"_s, kSmallProgramIconSize, 1));
    for (const int size : {24, 32, 48, 64, 128, 256})
        icon.addPixmap(renderSvg(u":/pictures/program/metronome.svg"_s, size, 1));
    return icon;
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
    const QImage image = QImage::fromData(xpm, "XPM");
    if (!hotSpot || image.isNull() || !image.rect().contains(*hotSpot))
        return std::nullopt;
    return QCursor(QPixmap::fromImage(image), hotSpot->x(), hotSpot->y());
}
