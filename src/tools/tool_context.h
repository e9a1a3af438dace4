#pragma once

#include "core/cancellation_token.h"
#include "tools/judged_call.h"
#include "tools/tool_progress.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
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
    // What the dispatcher's gate let the call do; absent when the call did not
    // come through the dispatcher (an executor then works out the same itself).
    std::shared_ptr<const JudgedCall> judged;
    // Where a long call reports how far it has come; the call's row shows it.
    // Unset when nobody shows it. GUI thread.
    std::function<void(const ToolProgress&)> progress;

    // The address the gate judged for `url`'s host, where it judged one: the
    // request goes there and nowhere else.
    std::optional<QHostAddress> judgedAddress(const QUrl& url) const {
        if (!judged || !judged->destination || judged->destination->addresses.isEmpty() ||
            judged->destination->url.host() != url.host()) {
            return std::nullopt;
        }
        return judged->destination->addresses.first();
    }

    void reportProgress(const ToolProgress& report) const {
        if (progress) {
            progress(report);
        }
    }
};

} // namespace tolva
