/*
 * Turns the facts of a finished run into an outcome record, then files it and may ask for a
 * reflection. The record and the transcript are built synchronously from what the caller passes
 * in. The learning step is a coroutine that owns its inputs but borrows the ledger, so it checks
 * the `alive` token at the start and again after its one suspension.
 */
#include "engine/run/run_outcome_recording.h"

#include "brain/reflection_engine.h"
#include "brain/task_classification.h"
#include "core/graphemes.h"

namespace tolva::RunOutcomeRecording {

std::optional<QString> regressionSummary(const std::optional<RegressionAnalysis>& analysis, Date now) {
    // The window is half open: an analysis 599 seconds old is still reported, one of exactly 600
    // is dropped.
    if (!analysis || now.secondsSince(analysis->timestamp) >= kRegressionWindowSeconds) {
        return std::nullopt;
    }
    if (!analysis->suspectedCommit) {
        return QStringLiteral("regression analyzed, no suspect commit");
    }
    return QStringLiteral("suspected ") + analysis->suspectedCommit->shortHash + QStringLiteral(": ") +
           analysis->suspectedCommit->message;
}

RunOutcome buildOutcome(const RunFacts& facts, Date now) {
    RunOutcome outcome;
    outcome.id = QUuid::createUuid();
    outcome.timestamp = now;
    outcome.conversationId = facts.conversationId;
    outcome.taskType = rawValue(classifyTaskType(facts.taskText));
    outcome.iterations = facts.result.iterationCount;
    outcome.toolStats = facts.tally.toolStats();
    outcome.buildFailures = facts.tally.buildFailures();
    outcome.loopPivots = facts.result.loopPivots;
    // Uses the same `now` as the record's timestamp, so the age of the analysis is measured from
    // the moment the record is dated.
    outcome.regressionSummary = regressionSummary(facts.tally.lastRegressionAnalysis(), now);
    outcome.adversarialCriticals = facts.result.adversarialCriticals;
    outcome.injectedLessonIds = facts.injectedLessonIds;
    outcome.success = facts.result.success;
    outcome.amended = false;
    return outcome;
}

QString transcriptTail(const QList<Message>& messages) {
    QStringList lines;
    // Ten messages start at index 4 and give the last six; with four, the difference is negative
    // and the clamp starts at 0.
    for (qsizetype i = std::max<qsizetype>(0, messages.size() - kTranscriptMessages); i < messages.size();
         ++i) {
        const Message& message = messages[i];
        lines.append(
            (message.role == Message::Role::user ? QStringLiteral("user") : QStringLiteral("assistant")) +
            QStringLiteral(": ") + Graphemes::prefix(message.content, kTranscriptCharacters));
    }
    return lines.join(kTranscriptSeparator);
}

QCoro::Task<> learnFromRun(LearningInputs inputs, std::weak_ptr<const bool> alive, OutcomeLedger& ledger,
                           RunLearning& learning, std::function<void(const QString&)> postNotice) {
    // Must come before the first use of `ledger`, a reference that may dangle once the token has
    // expired.
    if (alive.expired()) {
        co_return;
    }
    // Filed before the settings are looked at, so a run is recorded even with learning off.
    ledger.record(inputs.outcome);
    if (!inputs.settings.learningEnabled) {
        co_return;
    }
    if (!ReflectionEngine::shouldReflect(inputs.outcome, ledger.runsSinceReflection(),
                                         inputs.settings.reflectionEveryNRuns)) {
        co_return;
    }
    // The count starts again whatever the reflection then makes of the run.
    ledger.consumeReflectionCounter();
    const QString trigger = ReflectionEngine::trigger(inputs.outcome);
    const std::optional<ReflectionResult> result =
        co_await learning.reflect(inputs.outcome, inputs.transcriptTail, inputs.injectedLessons,
                                  learning.rejectedProposalNames(), inputs.model, trigger);
    // Read again: the switch may have changed while the model answered.
    if (alive.expired() || !result || !learning.learningSettings().learningNoticesEnabled) {
        co_return;
    }
    if (const std::optional<QString> notice = result->noticeText()) {
        postNotice(*notice);
    }
}

} // namespace tolva::RunOutcomeRecording
