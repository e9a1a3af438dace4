#pragma once

#include "brain/activity_entry.h"
#include "brain/code_change.h"
#include "core/conversation.h"
#include "os/date.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace tolva {

// What one tool result tells about its call, read from the call and from the
// result as it enters the conversation (already cut).
struct ToolResultFacts {
    static constexpr qsizetype kSummaryCharacters = 150;
    static constexpr qsizetype kCodeChangeCharacters = 2000;

    // The call did not succeed (its outcome; for none, the result begins with
    // "error" in any letter case).
    bool failed = false;
    // How the call ended, from its outcome or, for none, its text.
    ToolOutcome outcome = ToolOutcome::succeeded;
    // The start of the result, trimmed, for the activity log.
    QString summary;
    // The call's "path" (else the first of its "paths") and "command"; none
    // when its arguments are no JSON object.
    std::optional<ActivityEntry::Metadata> metadata;
    // A file write the tool itself carried out, successfully, that names its
    // "path": with the text the call wrote, not the tool's report of it.
    std::optional<CodeChange> codeChange;
    // A failed build or test run, worth a look at the history.
    bool wantsRegressionAnalysis = false;
    // The files a file tool read or wrote, as its arguments name them (relative
    // ones to the project folder); only for a call the tool itself carried out.
    QStringList filesReadOrWritten;

    bool operator==(const ToolResultFacts&) const = default;

    // `executed`: the tool itself gave the result, rather than a refusal or a
    // gate standing in for it (ToolResult::executed). `outcome`: how the call
    // ended; none judges by the text.
    static ToolResultFacts read(const ToolCall& call, const QString& result, bool executed,
                                std::optional<ToolOutcome> outcome = std::nullopt);

    // The log entry of the call, made now by the run of `conversationId`.
    ActivityEntry activityEntry(const QString& toolName, const std::optional<QUuid>& conversationId,
                                Date now) const;
};

} // namespace tolva
