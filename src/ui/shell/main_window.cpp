/*
 * Sets the window's title, content and sizes, and reports a close only once it is accepted.
 */
#include "ui/shell/main_window.h"

#include <QCloseEvent>

namespace tolva {

MainWindow::MainWindow(QWidget* content, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(kTitle);
    setCentralWidget(content);
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The base class handles the event first, so the check sees its verdict.
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        Q_EMIT closed();
    }
}

} // namespace tolva

#include "moc_main_window.cpp"
