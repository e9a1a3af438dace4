/*
 * Bridges a language-server client to the chat's view model: the constructor wires the service's
 * diagnostics and status signals to setters on the model, and start() launches the service for
 * accepted projects only.
 */
#include "ui/shell/chat_language_server.h"

#include "core/accepted_projects.h"
#include "engine/chat_view_model.h"
#include "os/clock.h"

namespace tolva {

ChatLanguageServer::ChatLanguageServer(ChatViewModel& viewModel, Clock& clock, QObject* parent)
    : QObject(parent), viewModel_(viewModel), service_(LSPService::Options{.clock = clock}) {
    connect(&service_, &LSPService::diagnosticsChanged, this,
            [this, &viewModel] { viewModel.setLspDiagnostics(service_.diagnostics()); });
    // The server and its folder are chosen before the status that names them.
    connect(&service_, &LSPService::statusMessageChanged, this, [this, &viewModel](const QString& status) {
        viewModel.setLspServer(service_.serverName(), service_.workspaceRoot());
        viewModel.setLspStatusMessage(status);
    });
}

void ChatLanguageServer::start(const QString& workspaceRoot) {
    // A folder that is not accepted is skipped silently, and the service stays as it was.
    if (viewModel_.acceptedProjects().isAccepted(workspaceRoot)) {
        service_.start(workspaceRoot);
    }
}

} // namespace tolva

#include "moc_chat_language_server.cpp"
