#pragma once

#include "core/cancellation_token.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace tolva {

// What an executor may use while it runs one tool call: never the chat view model
// itself. Later subsystems add their services here (runners, approvals, settings).
struct ToolContext {
    // The project folder; empty when there is none.
    QString workingDirectory;
    // The conversation whose run made the call.
    std::optional<QUuid> conversationId;
    // Cancelled when the run that made the call is stopped.
    CancellationToken cancellation;
};

} // namespace tolva
