#pragma once

#include "brain/adversarial_review_engine.h"
#include "brain/code_change.h"
#include "brain/confidence_calibration.h"
#include "brain/intent_continuity_service.h"
#include "core/agent_mode.h"
#include "core/conversation.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace tolva {

// What the run came to, handed to the outcome step.
struct PostRunResult {
    qint64 iterationCount = 0;
    bool success = true;
    qint64 adversarialCriticals = 0;
    int loopPivots = 0;

    bool operator==(const PostRunResult&) const = default;
};

// The operations the closing pass of an agent run is made of, one per thing it
// touches, so the pass itself only decides what happens in which order. The
// chat view model answers them for one run; tests record them.
class PostRunSteps {
public:
    virtual ~PostRunSteps() = default;

    // The owner of the run is gone: the pass stops at its next suspension.
    virtual bool isGone() const = 0;
    // The run's conversation as it stands now; null when it has none or it is gone.
    virtual const Conversation* conversation() const = 0;

    virtual void clearStepIndicator() = 0;
    // A new assistant message of the run, right after what the run said last.
    virtual void appendAssistantMessage(const QString& content) = 0;
    // The tool strip empties a little later unless another turn has filled it.
    virtual void startToolStripClearing() = 0;
    virtual void endStreamMetrics() = 0;
    // Resumes in a later round of the event loop, after the window could draw
    // what the steps so far changed: the answer's end is on screen at once, and
    // the steps after it, which change nothing of that, come in the next frame.
    virtual QCoro::Task<> afterNextFrame() = 0;

    virtual AgentMode agentMode() const = 0;
    virtual QList<CodeChange> runCodeChanges() const = 0;
    virtual QCoro::Task<std::optional<AdversarialReviewReport>>
    reviewCodeChanges(QList<CodeChange> changes, QString conversationContext) = 0;
    virtual void clearRunCodeChanges() = 0;

    // The run's own newest tool results, newest first.
    virtual QList<RecentToolResult> recentToolResults() const = 0;
    virtual void recordCalibrationOutcome(bool success) = 0;

    // The pivots the loop detector made in this run.
    virtual int loopPivots() const = 0;
    virtual void recordPivotOutcome(bool success) = 0;
    virtual void resetLoopDetector() = 0;

    virtual bool hasActiveIntent() const = 0;
    virtual void createIntent(const ExtractedIntent& intent) = 0;
    virtual void updateActiveIntent(const QUuid& conversationId) = 0;

    virtual void assessConfidence(const QList<RecentToolResult>& recentToolResults,
                                  const QStringList& targetFiles, const QString& taskDescription,
                                  int loopPivots) = 0;
    // Resumes once the suggestions for the answer are shown, or dropped as no
    // longer fitting what is on screen.
    virtual QCoro::Task<> showFollowUps(QString answer) = 0;
    // Builds the outcome record and starts the learning that follows it.
    virtual void recordRunOutcome(const PostRunResult& result) = 0;

    virtual bool hasPendingSave() const = 0;
    virtual void flushPendingSave() = 0;
    virtual void saveToProjectMemory() = 0;
    virtual void notifyTaskComplete(const Conversation& conversation, const QString& summary) = 0;
};

namespace PostRunSequence {

// How many of the run's newest tool results judge it.
inline constexpr qsizetype kRecentToolResults = 10;
// How much of the last answer the completion notification shows.
inline constexpr qsizetype kSummaryCharacters = 200;

// The notification's text when the conversation has no answer.
inline const QString kNoAnswerSummary = QStringLiteral("Task completed.");

// The assistant's last word in a run that used all its steps.
QString stepLimitMessage(qint64 maxIterations);

// Closes a run that ended normally after `iterationCount` turns of at most
// `maxIterations`: a frame, the step indicator, the closing message at the step
// limit, the tool strip, the stream metrics, a frame, the review of the changed
// code in full-stack mode, calibration, the loop detector, intent, a fresh
// confidence assessment, follow-ups, a frame, the outcome and its learning, a
// frame, the pending save, project memory and the completion notification, in
// that order.
QCoro::Task<> run(PostRunSteps& steps, qint64 iterationCount, qint64 maxIterations);

} // namespace PostRunSequence

} // namespace tolva
