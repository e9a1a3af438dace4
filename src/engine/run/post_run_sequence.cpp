/*
 * Closes an agent run by driving a PostRunSteps object through a fixed order of calls, with no
 * state beyond the coroutine's locals. Code changes, tool results and the pivot count are read
 * before the steps that clear or reset their sources, then feed the confidence assessment and the
 * outcome record. After each suspension the coroutine asks isGone() and returns if the owner has
 * left, so the steps object must outlive the coroutine.
 */
#include "engine/run/post_run_sequence.h"

#include "core/graphemes.h"

#include <algorithm>

namespace tolva::PostRunSequence {

namespace {

// The conversation is read afresh at each step: earlier steps append to it.
const Message* firstOfRole(const Conversation* conversation, Message::Role role) {
    if (!conversation) {
        return nullptr;
    }
    // The result points into the message list, so it must be used before a step appends to the
    // conversation or the coroutine suspends.
    const auto found = std::find_if(conversation->messages.cbegin(), conversation->messages.cend(),
                                    [&](const Message& m) { return m.role == role; });
    return found != conversation->messages.cend() ? &*found : nullptr;
}

const Message* lastOfRole(const Conversation* conversation, Message::Role role) {
    if (!conversation) {
        return nullptr;
    }
    const auto found = std::find_if(conversation->messages.crbegin(), conversation->messages.crend(),
                                    [&](const Message& m) { return m.role == role; });
    return found != conversation->messages.crend() ? &*found : nullptr;
}

// Returns the text by value, so it stays usable after the message is moved or gone; a null message
// gives an empty string.
QString contentOf(const Message* message) {
    return message ? message->content : QString();
}

} // namespace

QString stepLimitMessage(qint64 maxIterations) {
    return QStringLiteral("I've reached the maximum iteration limit (") + QString::number(maxIterations) +
           QStringLiteral(
               " turns). The task may be partially complete. You can continue by sending another message.");
}

QCoro::Task<> run(PostRunSteps& steps, qint64 iterationCount, qint64 maxIterations) {
    // The answer the run ended with is drawn first, by itself.
    co_await steps.afterNextFrame();
    if (steps.isGone()) {
        co_return;
    }
    steps.clearStepIndicator();
    // A run stopped before its first turn used no step, whatever the limit.
    if (iterationCount > 0 && iterationCount >= maxIterations) {
        // With a limit of 25, 24 turns add nothing and 25 add this. It is then the newest answer,
        // which the follow-ups and the notification read unless a review summary comes after it.
        steps.appendAssistantMessage(stepLimitMessage(maxIterations));
    }
    steps.startToolStripClearing();
    steps.endStreamMetrics();
    // The run's finished line is drawn before the bookkeeping that follows.
    co_await steps.afterNextFrame();
    if (steps.isGone()) {
        co_return;
    }

    qint64 criticals = 0;
    if (steps.agentMode() == AgentMode::fullStack) {
        if (QList<CodeChange> changes = steps.runCodeChanges(); !changes.isEmpty()) {
            const QString context = contentOf(lastOfRole(steps.conversation(), Message::Role::user));
            const std::optional<AdversarialReviewReport> report =
                co_await steps.reviewCodeChanges(std::move(changes), context);
            if (steps.isGone()) {
                co_return;
            }
            if (report) {
                criticals = report->criticalCount();
                steps.appendAssistantMessage(report->markdownSummary());
            }
        }
    }

    QStringList changedPaths;
    // Asked for again because the review took its own list by move; the paths must be gathered
    // before the clearing below.
    for (const CodeChange& change : steps.runCodeChanges()) {
        changedPaths.append(change.filePath);
    }
    steps.clearRunCodeChanges();

    const QList<RecentToolResult> recent = steps.recentToolResults();
    // One failure among the recent results makes the run unsuccessful; a run with no results
    // counts as a success.
    const bool success =
        std::none_of(recent.cbegin(), recent.cend(), [](const RecentToolResult& r) { return !r.success; });
    steps.recordCalibrationOutcome(success);

    // Held in a local because the assessment and the outcome record need the count after the
    // detector is reset.
    const int pivots = steps.loopPivots();
    if (pivots > 0) {
        steps.recordPivotOutcome(success);
    }
    steps.resetLoopDetector();

    if (const Message* request = firstOfRole(steps.conversation(), Message::Role::user)) {
        if (!steps.hasActiveIntent()) {
            if (const auto intent = IntentContinuityService::extractIntent(request->content)) {
                steps.createIntent(*intent);
            }
        } else {
            // The conversation can't be null here, as the request was found in it.
            steps.updateActiveIntent(steps.conversation()->id);
        }
    }

    steps.assessConfidence(recent, changedPaths,
                           contentOf(lastOfRole(steps.conversation(), Message::Role::user)), pivots);

    if (const Message* answer = lastOfRole(steps.conversation(), Message::Role::assistant)) {
        // The text is passed by value, so the step doesn't depend on the answer pointer while it
        // waits.
        co_await steps.showFollowUps(answer->content);
        if (steps.isGone()) {
            co_return;
        }
    }
    // The follow-ups come on screen before what nobody sees is written.
    co_await steps.afterNextFrame();
    if (steps.isGone()) {
        co_return;
    }

    // Filled by position: 12 turns, a failed result, 2 criticals and 1 pivot give {12, false, 2,
    // 1}. Without a review report the criticals are 0.
    steps.recordRunOutcome(PostRunResult{iterationCount, success, criticals, pivots});
    // Each of these takes a frame's worth of time with a long conversation.
    co_await steps.afterNextFrame();
    if (steps.isGone()) {
        co_return;
    }

    if (steps.hasPendingSave()) {
        steps.flushPendingSave();
    }
    steps.saveToProjectMemory();

    if (const Conversation* conversation = steps.conversation()) {
        const Message* answer = lastOfRole(conversation, Message::Role::assistant);
        // The fallback stands in for a missing assistant message; an answer with empty text stays
        // empty.
        const QString summary = answer ? answer->content : kNoAnswerSummary;
        steps.notifyTaskComplete(*conversation, Graphemes::prefix(summary, kSummaryCharacters));
    }
}

} // namespace tolva::PostRunSequence
