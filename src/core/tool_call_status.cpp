/*
 * Carries the display state of a tool call from its start through progress reports to its end, and
 * parses one-line git log output into commits. startTurn() builds running entries through
 * started(), showProgress() changes them while they run, and finish() settles status, excerpt,
 * progress and step together. The finish() without an outcome derives one from the text and passes
 * it on, so both end an entry the same way.
 */
#include "core/tool_call_status.h"

#include "core/graphemes.h"

#include <algorithm>
#include <cmath>

namespace tolva {

ToolCallStatus ToolCallStatus::started(const ToolCall& call, const Steps& steps, Date startTime) {
    ToolCallStatus entry;
    entry.id = call.id;
    entry.name = call.name;
    entry.arguments = call.arguments;
    entry.status = ToolRunStatus::running;
    entry.startTime = startTime;
    entry.currentStep = steps.startingLabel;
    entry.totalSteps = steps.totalSteps;
    return entry;
}

QList<ToolCallStatus> ToolCallStatus::startTurn(const QList<ToolCall>& calls, const StepsForTool& stepsFor,
                                                const Clock& clock) {
    QList<ToolCallStatus> entries;
    if (calls.isEmpty()) {
        return entries;
    }
    // The timeline lines up the calls of one turn, so they share one instant.
    const Date now = clock.now();
    entries.reserve(calls.size());
    for (const ToolCall& call : calls) {
        // Calling an empty std::function would throw, so without one the entries get default
        // steps.
        entries.append(started(call, stepsFor ? stepsFor(call.name) : Steps{}, now));
    }
    return entries;
}

void ToolCallStatus::finish(const QString& resultText, ToolOutcome outcome, const Clock& clock) {
    status = isSuccess(outcome) ? ToolRunStatus::completed : ToolRunStatus::failed;
    result = Graphemes::prefix(resultText, kResultExcerptLength);
    progress = 1.0;
    endTime = clock.now();
    currentStepNumber = totalSteps;
    currentStep = finishedStep(outcome);
}

void ToolCallStatus::finish(const QString& resultText, const Clock& clock) {
    finish(resultText, outcomeOfText(resultText), clock);
}

void ToolCallStatus::showProgress(double done, std::optional<double> total,
                                  const std::optional<QString>& message) {
    // Pending entries are passed over too, not just ended ones.
    if (status != ToolRunStatus::running) {
        return;
    }
    // A total that is zero, negative, infinite or NaN leaves the numbers alone, while the message
    // below still applies.
    if (total && *total > 0 && std::isfinite(*total) && std::isfinite(done)) {
        progress = std::clamp(done / *total, 0.0, 1.0);
        // From 2 up a total counts steps, capped at a million to fit an int: 3 of 8 gives progress
        // 0.375 and step 3 of 8. A smaller total is shown in hundredths: 0.25 of 1 gives step 25
        // of 100.
        totalSteps = *total >= 2 ? static_cast<int>(std::lround(std::min(*total, 1e6))) : 100;
        currentStepNumber = static_cast<int>(std::lround(progress * totalSteps));
    }
    if (message && !message->isEmpty()) {
        currentStep = Graphemes::prefix(*message, kResultExcerptLength);
    }
}

bool ToolCallStatus::isFailureResult(QStringView resultText) {
    return !isSuccess(outcomeOfText(resultText));
}

QString ToolCallStatus::finishedStep(ToolOutcome outcome) {
    switch (outcome) {
    case ToolOutcome::succeeded:
        return QStringLiteral("Completed");
    case ToolOutcome::failed:
        break;
    case ToolOutcome::refused:
        return QStringLiteral("Refused");
    case ToolOutcome::denied:
        return QStringLiteral("Denied");
    case ToolOutcome::timedOut:
        return QStringLiteral("Timed out");
    case ToolOutcome::nonZeroExit:
        return QStringLiteral("Non-zero exit");
    }
    return QStringLiteral("Failed");
}

std::optional<QString> ToolCallStatus::displayedStep() const {
    if (currentStep) {
        return currentStep;
    }
    if (status == ToolRunStatus::running) {
        return QStringLiteral("Running");
    }
    return std::nullopt;
}

std::optional<GitCommitInfo> GitCommitInfo::fromLogLine(QStringView line) {
    if (line.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const qsizetype space = line.indexOf(u' ');
    // Without a space the whole line is the hash; "abc1234 Fix crash" gives "abc1234" and "Fix
    // crash".
    const QString hash = (space < 0 ? line : line.left(space)).toString();
    const QString message = space < 0 ? QString() : line.mid(space + 1).toString();
    return GitCommitInfo{hash, hash, message};
}

QList<GitCommitInfo> GitCommitInfo::fromOneLineLog(const QString& output) {
    QList<GitCommitInfo> commits;
    for (const QStringView line : QStringView(output).split(u'\n')) {
        // The limit counts commits, not lines: blank lines, such as the one after a final newline,
        // do not use it up.
        if (commits.size() == kHistoryLimit) {
            break;
        }
        if (auto commit = fromLogLine(line)) {
            commits.append(std::move(*commit));
        }
    }
    return commits;
}

} // namespace tolva
