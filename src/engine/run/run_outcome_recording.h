#pragma once

#include "brain/outcome_ledger.h"
#include "brain/regression_analysis.h"
#include "brain/run_outcome.h"
#include "core/conversation.h"
#include "engine/run/post_run_sequence.h"
#include "engine/run/run_learning.h"
#include "engine/run/run_tool_tally.h"
#include "providers/enhanced_ai_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

// Turning a finished run into its outcome record, and the learning that follows.
namespace RunOutcomeRecording {

// A regression analysis older than this is not the run's concern any more.
inline constexpr double kRegressionWindowSeconds = 600;
// The transcript a reflection reads: the last messages, each cut.
inline constexpr qsizetype kTranscriptMessages = 6;
inline constexpr qsizetype kTranscriptCharacters = 800;
inline const QString kTranscriptSeparator = QStringLiteral("\n---\n");

// What the record is made of.
struct RunFacts {
    std::optional<QUuid> conversationId;
    // The first user message of the run's conversation.
    QString taskText;
    PostRunResult result;
    // The run's own tool calls.
    RunToolTally tally;
    QStringList injectedLessonIds;
};

// "suspected <hash>: <message>", or a note that no commit was suspected, for an
// analysis made less than kRegressionWindowSeconds before `now`.
std::optional<QString> regressionSummary(const std::optional<RegressionAnalysis>& analysis, Date now);

// A fresh record dated `now`: the task type of the task text, the tool
// statistics and build failures of the run's own calls, its regression note and
// the lessons it was given.
RunOutcome buildOutcome(const RunFacts& facts, Date now);

// The last messages as "user: ..." and "assistant: ..." lines (every role but
// the user's reads as the assistant's), joined by kTranscriptSeparator.
QString transcriptTail(const QList<Message>& messages);

// What the learning after a run carries with it, copied when it starts.
struct LearningInputs {
    RunOutcome outcome;
    LearningSettings settings;
    QString transcriptTail;
    QList<Lesson> injectedLessons;
    EnhancedAIModel model;
};

// Files the outcome in the ledger and, when learning is on and a reflection is
// due, restarts the reflection count and asks for one; a notice of what it
// learned goes to `postNotice` when notices are on. Ends at once, and touches
// neither the ledger nor `postNotice`, once `alive` has expired. `learning` must
// outlive the task.
QCoro::Task<> learnFromRun(LearningInputs inputs, std::weak_ptr<const bool> alive, OutcomeLedger& ledger,
                           RunLearning& learning, std::function<void(const QString&)> postNotice);

} // namespace RunOutcomeRecording

} // namespace tolva
