#pragma once

#include "brain/reflection_engine.h"
#include "brain/run_outcome.h"
#include "engine/system_prompt_sources.h"
#include "providers/enhanced_ai_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolva {

// The brain configuration's switches of learning after a run, from one read.
struct LearningSettings {
    bool learningEnabled = true;
    // Whether what a reflection learned is told in the chat.
    bool learningNoticesEnabled = true;
    // Clean runs between two reflections.
    qint64 reflectionEveryNRuns = 5;

    bool operator==(const LearningSettings&) const = default;
};

// What the end of a run asks of the learning layer: the lessons' record of wins
// and losses, the brain configuration, the rejected skill proposals and the
// reflection that turns a run into lesson changes.
class RunLearning {
public:
    virtual ~RunLearning() = default;

    // A win or a loss for each lesson of `ids`; an empty list changes nothing.
    virtual void recordLessonOutcome(const QStringList& ids, bool success) = 0;
    // The lessons of `ids` that exist, in the store's order.
    virtual QList<PromptLesson> lessons(const QStringList& ids) const = 0;
    virtual LearningSettings learningSettings() const = 0;
    // Names of skill proposals the user rejected, which a reflection must not
    // propose again.
    virtual QStringList rejectedProposalNames() const = 0;
    // Asks a model what the run teaches and applies it; none when nothing came of it.
    virtual QCoro::Task<std::optional<ReflectionResult>> reflect(RunOutcome outcome, QString transcriptTail,
                                                                 QList<PromptLesson> injectedLessons,
                                                                 QStringList rejectedProposalNames,
                                                                 EnhancedAIModel primaryModel, QString trigger) = 0;

    // Learning off: records nothing and never reflects.
    static RunLearning& none();
};

} // namespace tolva
