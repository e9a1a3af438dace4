#include "ui/shell/main_window.h"

#include "devservices/lsp_service.h"
#include "engine/chat_view_model.h"
#include "os/clock.h"

#include <QCloseEvent>
#include <QShowEvent>

#include <chrono>

namespace tolva {

MainWindow::MainWindow(QWidget* content, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(kTitle);
    setCentralWidget(content);
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
}

MainWindow::~MainWindow() = default;

void MainWindow::attachLanguageServer(ChatViewModel& viewModel, Clock& clock) {
    viewModel_ = &viewModel;
    clock_ = &clock;
    lspService_ = std::make_unique<LSPService>(LSPService::Options{.clock = clock});
    connect(lspService_.get(), &LSPService::diagnosticsChanged, this,
            [this] { viewModel_->setLspDiagnostics(lspService_->diagnostics()); });
    connect(lspService_.get(), &LSPService::statusMessageChanged, this,
            [this](const QString& status) { viewModel_->setLspStatusMessage(status); });
    connect(&viewModel, &ChatViewModel::workingDirectoryChanged, this, [this] {
        if (shownOnce_) {
            startLanguageServer();
        }
    });
    if (shownOnce_) {
        startLanguageServer();
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_ || !lspService_) {
        shownOnce_ = true;
        return;
    }
    shownOnce_ = true;
    lspStartDelay_ = clock_->schedule(std::chrono::seconds(2), [this] { startLanguageServer(); });
}

void MainWindow::startLanguageServer() {
    if (lspService_ && !viewModel_->workingDirectory().isEmpty()) {
        lspService_->start(viewModel_->workingDirectory());
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        Q_EMIT closed();
    }
}

} // namespace tolva
