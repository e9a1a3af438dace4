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
// A server runs what the folder's build files say (compile_commands.json,
// Package.swift), so it starts only for a project the user opened, never for a
// folder the chat merely moved to.
class ChatLanguageServer final : public QObject, public LanguageServerLauncher {
    Q_OBJECT

public:
    ChatLanguageServer(ChatViewModel& viewModel, Clock& clock, QObject* parent = nullptr);

    void start(const QString& workspaceRoot) override;
    LSPService& service() { return service_; }

private:
    ChatViewModel& viewModel_;
    LSPService service_;
};

} // namespace tolva
