#include "tools/tool_definitions.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolva"));
    QApplication::setDesktopFileName(QStringLiteral("tolva"));
    tolva::installToolCatalogue();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tolva"));
    window.resize(1100, 700);
    window.show();
    return app.exec();
}
