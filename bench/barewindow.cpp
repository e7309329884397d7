// The floor a Qt Widgets program sets: one empty window of our window's size, nothing else.
// bench/run.sh starts it beside our program and GTick to read their cold starts against it.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.setFixedSize(249, 185);
    window.show();
    return QApplication::exec();
}
