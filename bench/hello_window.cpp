// The floor of a window's start: a Qt Widgets program that shows one titled
// window of the main window's size, a list of conversation-like rows down its
// side and a pane beside it, and nothing else, built with the application's own
// flags. The start-up script times it beside tolva in the same run; with
// --announce it says on standard error when its list was first drawn, as tolva
// says when its first conversation row was.
#include "ui/shell/main_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPaintEvent>
#include <cstdio>

namespace {

class AnnouncedList final : public QListWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QListWidget::paintEvent(event);
        if (announce && !announced_ && count() > 0) {
            announced_ = true;
            std::fprintf(stderr, "First conversation row drawn\n");
        }
    }

public:
    bool announce = false;

private:
    bool announced_ = false;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments().mid(1);
    QWidget window;
    window.setWindowTitle(arguments.value(0, QStringLiteral("Hello")));
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto* list = new AnnouncedList;
    list->announce = arguments.contains(QStringLiteral("--announce"));
    list->setFixedWidth(260);
    for (int i = 1; i <= 40; ++i) {
        list->addItem(QStringLiteral("Conversation %1\nWhy did the build fail this time?").arg(i));
    }
    row->addWidget(list);
    row->addWidget(new QLabel(QStringLiteral("Hello")), 1);
    window.resize(tolva::MainWindow::kDefaultSize);
    window.show();
    return QApplication::exec();
}
