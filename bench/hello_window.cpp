// The floor of a window's start: a Qt Widgets program that shows one titled
// window and nothing else, built with the application's own flags. The
// start-up script times it beside tolva in the same run.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("Hello"));
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Hello"));
    window.resize(400, 300);
    window.show();
    return QApplication::exec();
}
