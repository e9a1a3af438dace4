#include "ui/shell/chat_language_server.h"

#include "engine/chat_view_model.h"
#include "os/clock.h"

namespace tolva {

ChatLanguageServer::ChatLanguageServer(ChatViewModel& viewModel, Clock& clock, QObject* parent)
    : QObject(parent), service_(LSPService::Options{.clock = clock}) {
    connect(&service_, &LSPService::diagnosticsChanged, this,
            [this, &viewModel] { viewModel.setLspDiagnostics(service_.diagnostics()); });
    connect(&service_, &LSPService::statusMessageChanged, this,
            [&viewModel](const QString& status) { viewModel.setLspStatusMessage(status); });
}

} // namespace tolva
