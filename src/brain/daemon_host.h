#pragma once

#include "brain/activity_entry.h"
#include "brain/run_outcome.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolva {

// What the autonomous daemon drives: the user's own chat, seen from the brain.
// The chat engine implements it over its view model. GUI thread only.
class DaemonHost {
public:
    // How the run that the daemon's last send started came to its end.
    enum class RunEnd {
        // The agent loop finished by itself.
        finished,
        // It stopped on a stream error.
        failed,
        // Someone stopped it, or a newer send took its place.
        cancelled,
    };

    virtual ~DaemonHost() = default;

    // An agent run is going on.
    virtual bool isLoading() const = 0;
    virtual QString workingDirectory() const = 0;
    // While set, every changing tool call and every call that sends data off the
    // machine waits for the user's approval.
    virtual void setDaemonRunActive(bool active) = 0;
    // A new conversation, made current, with the chat working in
    // `workingDirectory` (the daemon's own checkout) while it runs; gives its id.
    virtual std::optional<QUuid> startConversation(const QString& workingDirectory) = 0;
    // Points the chat back at the user's `project` once the daemon's run is
    // over, unless it has been moved elsewhere since.
    virtual void returnToProject(const QString& project) = 0;
    // Sends `prompt` as the user's message of the current conversation; false
    // when the chat refused to start a run for it.
    virtual bool send(const QString& prompt) = 0;
    // Calls `ended` once when the run the last send started has ended (at once
    // when it already has). A later call replaces the earlier callback.
    virtual void whenRunEnds(std::function<void(RunEnd)> ended) = 0;
    // Stops that run when it is still going; the callback then hears `cancelled`.
    virtual void stopRun() = 0;
    // Lets the reflection engine learn from the run of the conversation with
    // this id (none: no transcript).
    virtual QCoro::Task<> reflect(RunOutcome outcome, std::optional<QUuid> conversationId) = 0;
    virtual void appendActivity(const ActivityEntry& entry) = 0;
    virtual void notifyTaskComplete(const QUuid& conversationId, const QString& conversationTitle,
                                    const QString& modelName, const QString& resultSummary) = 0;
    virtual void notifyTaskFailed(const QUuid& conversationId, const QString& conversationTitle,
                                  const QString& errorMessage) = 0;
};

} // namespace tolva
