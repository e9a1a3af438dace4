#pragma once

#include "brain/brain_config.h"
#include "brain/lesson.h"
#include "brain/lesson_store.h"
#include "brain/reflection_engine.h"
#include "brain/run_outcome.h"
#include "brain/skill_proposal.h"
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

    // The project whose lessons count besides the global ones; empty for none.
    virtual void setProjectDirectory(const QString& folder) = 0;
    // A win or a loss for each lesson of `ids`; an empty list changes nothing.
    virtual void recordLessonOutcome(const QStringList& ids, bool success) = 0;
    // The lessons of `ids` that exist, in the store's order.
    virtual QList<Lesson> lessons(const QStringList& ids) const = 0;
    // Read afresh at every call.
    virtual LearningSettings learningSettings() const = 0;
    // Names of skill proposals the user rejected, which a reflection must not
    // propose again.
    virtual QStringList rejectedProposalNames() const = 0;
    // Asks a model what the run teaches and applies it; none when nothing came of it.
    virtual QCoro::Task<std::optional<ReflectionResult>>
    reflect(RunOutcome outcome, QString transcriptTail, QList<Lesson> injectedLessons,
            QStringList rejectedProposalNames, EnhancedAIModel primaryModel, QString trigger) = 0;

    // Learning off: records nothing and never reflects.
    static RunLearning& none();
};

// The learning layer itself: the lesson store, the brain configuration, the
// skill proposals and the reflection engine.
class StoreRunLearning final : public RunLearning {
public:
    // All must outlive this object.
    StoreRunLearning(LessonStore& lessons, BrainConfigStore& config, SkillProposalStore& proposals,
                     ReflectionEngine& reflection)
        : lessons_(lessons), config_(config), proposals_(proposals), reflection_(reflection) {}

    void setProjectDirectory(const QString& folder) override { lessons_.setProjectDirectory(folder); }
    void recordLessonOutcome(const QStringList& ids, bool success) override {
        lessons_.recordOutcome(ids, success);
    }
    QList<Lesson> lessons(const QStringList& ids) const override;
    LearningSettings learningSettings() const override;
    QStringList rejectedProposalNames() const override { return proposals_.rejectedNames(); }
    QCoro::Task<std::optional<ReflectionResult>>
    reflect(RunOutcome outcome, QString transcriptTail, QList<Lesson> injectedLessons,
            QStringList rejectedProposalNames, EnhancedAIModel primaryModel, QString trigger) override;

private:
    LessonStore& lessons_;
    BrainConfigStore& config_;
    SkillProposalStore& proposals_;
    ReflectionEngine& reflection_;
};

// A correcting message, as the phrase lists see it, charged to the lessons of
// the run it corrects.
} // namespace tolva
