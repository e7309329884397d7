// iconrender: draws an SVG picture as a square PNG of the size given, for icon themes that want
// bitmaps beside the scalable picture.
//
//   iconrender picture.svg 48 picture-48.png

#include "icons/svgpicture.h"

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
    if (!svgImage(picture, size).save(arguments[3], "PNG")) {
        errors << "iconrender: cannot write " << arguments[3] << '\n';
        return 1;
    }
    return 0;
}
