// iconrender: draws an SVG picture as a square PNG of the size given, for icon themes that want
// bitmaps beside the scalable picture; or, for an output named *.argb32, as the bare pixels
// (premultiplied ARGB32 in this machine's byte order, row after row) the program stores.
//
//   iconrender picture.svg 48 picture-48.png
//   iconrender picture.svg 48 picture-48.argb32

#include "icons/svg/svgpicture.h"

#include <QFile>
#include <QGuiApplication>
#include <QSvgRenderer>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    // Pictures only: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    QTextStream errors(stderr);
    bool sizeOk = false;
    const int size = arguments.value(2).toInt(&sizeOk);
    if (arguments.size() != 4 || !sizeOk || size < 1 || size > 1024) {
        errors << "usage: iconrender PICTURE.svg SIZE OUTPUT.png\n";
        return 2;
    }
    QSvgRenderer picture(arguments[1]);
    if (!picture.isValid()) {
        errors << "iconrender: cannot read " << arguments[1] << '\n';
        return 1;
    }
    const QImage image = svgImage(picture, size);
    if (arguments[3].endsWith(u".argb32"_s)) {
        QFile pixels(arguments[3]);
        const auto bytes = reinterpret_cast<const char *>(image.constBits());
        if (!pixels.open(QIODevice::WriteOnly) ||
            pixels.write(bytes, image.sizeInBytes()) != image.sizeInBytes()) {
            errors << "iconrender: cannot write " << arguments[3] << '\n';
            return 1;
        }
        return 0;
    }
    if (!image.save(arguments[3], "PNG")) {
        errors << "iconrender: cannot write " << arguments[3] << '\n';
        return 1;
    }
    return 0;
}
