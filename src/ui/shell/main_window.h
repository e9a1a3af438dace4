#pragma once

#include <QMainWindow>
#include <QSize>

#include <memory>

class QCloseEvent;
class QShowEvent;

namespace tolva {

class ChatViewModel;
class Clock;
class ClockTimer;
class LSPService;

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
    ~MainWindow() override;

    // Runs the language server for the chat's working directory: two seconds after
    // the window is first shown, and again whenever the folder changes to a
    // non-empty one; what it publishes is copied into `viewModel`. The window owns
    // the client, so closing it for good ends the server.
    void attachLanguageServer(ChatViewModel& viewModel, Clock& clock);
    // Null until attached.
    LSPService* languageServer() const { return lspService_.get(); }

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startLanguageServer();

    ChatViewModel* viewModel_ = nullptr;
    Clock* clock_ = nullptr;
    std::unique_ptr<LSPService> lspService_;
    std::unique_ptr<ClockTimer> lspStartDelay_;
    bool shownOnce_ = false;
};

} // namespace tolva
