#pragma once

#include <QMainWindow>
#include <QSize>

class QCloseEvent;

namespace tolva {

// The program's main window. It opens at its default size, cannot be made
// smaller than its minimum, and reports its closing; whether the program then
// quits is the application's decision.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize kDefaultSize{1100, 700};
    static constexpr QSize kMinimumSize{800, 550};
    inline static const QString kTitle = QStringLiteral("Tolva");

    // Takes `content` as its central widget.
    explicit MainWindow(QWidget* content, QWidget* parent = nullptr);

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace tolva
