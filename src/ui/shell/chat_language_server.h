#pragma once

#include "devservices/lsp_service.h"
#include "ui/shell/content_view.h"

#include <QObject>

namespace tolva {

class ChatViewModel;
class Clock;

// The window's language-server client: the content view starts it for the chat's
// folder, and what the server publishes is copied into the view model, where the
// lsp_diagnostics tool and the status bar read it. Ending with it ends the server.
class ChatLanguageServer final : public QObject, public LanguageServerLauncher {
    Q_OBJECT

public:
    ChatLanguageServer(ChatViewModel& viewModel, Clock& clock, QObject* parent = nullptr);

    void start(const QString& workspaceRoot) override { service_.start(workspaceRoot); }
    LSPService& service() { return service_; }

private:
    LSPService service_;
};

} // namespace tolva
