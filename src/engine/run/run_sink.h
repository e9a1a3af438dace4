#pragma once

#include "core/tool_call_status.h"
#include "core/tool_outcome.h"
#include "engine/run/follow_up_generator.h"

#include <QList>
#include <QString>
#include <optional>

namespace tolva {

// What the banner of a stream failure that ended a run says.
struct StreamFailureNotice {
    // What the model had written of the answer; none when nothing came.
    std::optional<QString> partialContent;
    // The kind of failure ("Rate limit reached" ...), then what the user is told.
    QString title;
    QString message;
};

// The `index`-th call of a strip has returned `result`.
struct FinishedToolCall {
    qsizetype index = 0;
    QString callId;
    QString result;
    ToolOutcome outcome = ToolOutcome::succeeded;
};

// Where a run shows what it does, as it goes: the answer and the thinking while
// they stream, the step and the tool calls of each turn, failures and the end.
// The chat view model is one sink of its runs; a test can be another. Calls
// come on the GUI thread, in the run's order, and never after the run's host
// has gone.
class RunSink {
public:
    virtual ~RunSink() = default;

    // ---- text ----
    // The answer as the live view shows it; empty once it is stored.
    virtual void setStreamingContent(const QString& content) = 0;
    // The turn streaming now has grown past what the live answer shows.
    virtual void setLiveAnswerCut(bool cut) = 0;

    // ---- thinking ----
    virtual void setThinkingContent(const QString& content) = 0;
    virtual void setIsThinking(bool thinking) = 0;

    // ---- steps and tool status ----
    // The turn under way (from 1) and the run's step limit; none once the run
    // is over.
    virtual void setCurrentAgentStep(const std::optional<int>& step) = 0;
    virtual void setCurrentAgentStepMax(const std::optional<int>& step) = 0;
    // A turn's calls begin; the generation of the tool strip that shows them
    // comes back, for the reports on them.
    virtual quint64 showToolCalls(const QList<ToolCallStatus>& calls) = 0;
    // Calls of the strip of `generation` have returned, in the order they did.
    virtual void finishToolCalls(quint64 generation, const QList<FinishedToolCall>& calls) = 0;
    // The run has done with the strip: it empties a little later, unless a
    // newer turn has filled it meanwhile.
    virtual void clearToolCallsLater() = 0;

    // ---- errors ----
    // While a failed request waits to be tried again; none once it is.
    virtual void setRetryNote(const std::optional<QString>& note) = 0;
    // A failure that ended the run: first the chat's error, then the banner.
    virtual void setErrorMessage(const std::optional<QString>& message) = 0;
    virtual void showStreamFailure(const StreamFailureNotice& notice) = 0;

    // ---- end ----
    // The next steps offered under the run's last answer.
    virtual void setFollowUpSuggestions(const QList<FollowUpSuggestion>& suggestions) = 0;
    // The run `runId` has returned.
    virtual void runEnded(quint64 runId) = 0;
};

} // namespace tolva
