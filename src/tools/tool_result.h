#pragma once

#include "core/conversation.h"
#include "core/tool_outcome.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace tolva {

// One tool call's answer. The model is given `text`. Everything that outlives the
// call (the stored conversation, the tool strip, the activity log, the project
// memory, the loop detector) keeps recordedText() instead, which differs from
// `text` only when the answer is meant for the model alone: a secret the model
// asked for is handed to it once and never written down.
struct ToolResult {
    QString text;
    // None: the answer is kept as it was given.
    std::optional<QString> record;
    // The tool itself answered: the dispatcher ran it, and no refusal or gate
    // answered in its place.
    bool executed = false;
    // Images the answer holds (an MCP tool's), for the providers that take
    // images in tool results. `text` names each of them, so a provider that
    // takes none, and the stored conversation, read the named form.
    QList<ImageAttachment> images;
    // Set by whoever knew how the call ended: the executor (a program's exit or
    // time-out), the gate (a refusal or the user's no) or the dispatcher. None
    // only before the dispatcher has seen the answer.
    std::optional<ToolOutcome> outcome;

    ToolResult() = default;
    // Most answers are kept as they are given.
    ToolResult(QString answer) : text(std::move(answer)) {} // NOLINT(google-explicit-constructor)

    // `answer` goes to the model; `kept` is what everything else sees of it.
    static ToolResult forModelOnly(QString answer, QString kept) {
        ToolResult result(std::move(answer));
        result.record = std::move(kept);
        return result;
    }

    static ToolResult ended(QString answer, ToolOutcome how) {
        ToolResult result(std::move(answer));
        result.outcome = how;
        return result;
    }
    static ToolResult refused(QString answer) { return ended(std::move(answer), ToolOutcome::refused); }
    static ToolResult denied(QString answer) { return ended(std::move(answer), ToolOutcome::denied); }

    ToolOutcome outcomeOrFromText() const { return outcome.value_or(outcomeOfText(text)); }

    bool isForModelOnly() const { return record.has_value(); }
    const QString& recordedText() const { return record ? *record : text; }

    bool operator==(const ToolResult&) const = default;
};

} // namespace tolva
