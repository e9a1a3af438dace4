#pragma once

#include "core/conversation.h"
#include "os/clock.h"
#include "os/date.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace tolva {

// The live state of one tool call while a run executes it. Entries live in memory
// only; they are never part of a conversation or a file.
//
//   auto calls = ToolCallStatus::startTurn(message.toolCalls.value_or({}), stepsFor, clock);
//   ...
//   calls[i].finish(resultText, clock);
struct ToolCallStatus {
    // Not stored anywhere, so it has no raw values.
    enum class ToolRunStatus { pending, running, completed, failed, cancelled };

    // What the tool catalogue knows about a tool before it runs.
    struct Steps {
        QString startingLabel;
        int totalSteps = 0;
    };
    using StepsForTool = std::function<Steps(const QString& toolName)>;

    // The result excerpt keeps this many user-perceived characters.
    static constexpr qsizetype kResultExcerptLength = 200;

    // The id of the ToolCall this entry follows.
    QString id;
    QString name;
    // JSON text, as in the ToolCall.
    QString arguments;
    ToolRunStatus status = ToolRunStatus::pending;
    // None until the call ends.
    std::optional<QString> result;
    // 0.0 at the start, 1.0 once the call has ended.
    double progress = 0.0;
    std::optional<Date> startTime;
    // None while the call runs.
    std::optional<Date> endTime;
    std::optional<QString> currentStep;
    int totalSteps = 0;
    // Equal to totalSteps once the call has ended.
    int currentStepNumber = 0;

    bool operator==(const ToolCallStatus&) const = default;

    // A running entry for `call`, started at `startTime`.
    static ToolCallStatus started(const ToolCall& call, const Steps& steps, Date startTime);

    // One running entry per call of a turn, in call order, all sharing one start
    // instant read once from `clock`. No calls give an empty list.
    static QList<ToolCallStatus> startTurn(const QList<ToolCall>& calls, const StepsForTool& stepsFor,
                                           const Clock& clock);

    // Ends the call with its result text and how it ended: completed for a
    // success, failed for every other outcome, with the outcome as its step.
    void finish(const QString& resultText, ToolOutcome outcome, const Clock& clock);
    // As above, for a text alone: failed when it starts with "error" in any
    // letter case, completed otherwise.
    void finish(const QString& resultText, const Clock& clock);
    // A running call's own report of how far it has come: `done` of `total`
    // when the total is known (a total above 1 counts steps, else it is the
    // whole), and what it is doing now. Ended calls keep what they show.
    void showProgress(double done, std::optional<double> total, const std::optional<QString>& message);

    static bool isFailureResult(QStringView resultText);
    // The step a finished entry shows: "Completed", "Failed", "Refused", "Denied",
    // "Timed out" or "Non-zero exit".
    static QString finishedStep(ToolOutcome outcome);

    // The label a view shows beside the entry: a running entry without a label of
    // its own shows "Running".
    std::optional<QString> displayedStep() const;
};

// One commit of the git panel's history list.
struct GitCommitInfo {
    // The panel lists this many commits at most.
    static constexpr qsizetype kHistoryLimit = 20;

    // The abbreviated hash.
    QString id;
    // The same text as id.
    QString hash;
    // The subject line; empty when the log line has none.
    QString message;

    bool operator==(const GitCommitInfo&) const = default;

    // A line of the one-line log ("<hash> <subject>"), split at its first space;
    // none for a blank line.
    static std::optional<GitCommitInfo> fromLogLine(QStringView line);
    // The commits of one-line log output, in output order (newest first), at most
    // kHistoryLimit.
    static QList<GitCommitInfo> fromOneLineLog(const QString& output);
};

inline size_t qHash(const GitCommitInfo& commit, size_t seed = 0) {
    return qHashMulti(seed, commit.id, commit.hash, commit.message);
}

} // namespace tolva
