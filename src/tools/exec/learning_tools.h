#pragma once

#include "brain/advanced_memory_store.h"
#include "brain/brain_config.h"
#include "brain/lesson.h"
#include "brain/lesson_store.h"
#include "brain/outcome_ledger.h"
#include "brain/reflection_engine.h"
#include "brain/run_outcome.h"
#include "brain/skill_proposal.h"
#include "tools/dispatch/tool_routing_table.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

// What the learning tools reach of the chat that runs them; the application
// fills it from its chat view model.
class LearningToolHost {
public:
    virtual ~LearningToolHost() = default;
    // The outcomes of the chat's project.
    virtual OutcomeLedger& outcomeLedger() = 0;
    // The current conversation's last messages as a reflection reads them;
    // empty without a current conversation.
    virtual QString transcriptTail() const = 0;
    // One manual reflection pass with the chat's model; none when a pass runs
    // already or it failed.
    virtual QCoro::Task<std::optional<ReflectionResult>> reflect(RunOutcome outcome, QString transcriptTail,
                                                                 QList<Lesson> injectedLessons,
                                                                 QStringList rejectedProposalNames) = 0;
    // The chat's long-term memory, opened on first use.
    virtual std::shared_ptr<AdvancedMemoryStore> advancedMemory() = 0;
};

// A goal as it was queued.
struct QueuedGoal {
    // The note's name: the title's slug, with "-2", "-3" ... when another goal's
    // title has the same slug.
    QString id;
    QString title;
    qint64 priority = 1;
    QString notePath;

    bool operator==(const QueuedGoal&) const = default;
};

// Where add_goal queues work for the autonomous daemon.
class GoalQueue {
public:
    virtual ~GoalQueue() = default;
    // The error says why the goal could not be written.
    virtual QCoro::Task<std::expected<QueuedGoal, QString>> addGoal(QString workingDirectory, QString title,
                                                                    QString body, qint64 priority) = 0;
};

// Goal notes written by the daemon's GoalStore for the working directory: a
// goal of the same title replaces its note (a note with an empty body
// included); another title that makes the same slug gets the next free "-N". A
// note that resolves outside the folder is neither read nor written through.
class VaultGoalQueue final : public GoalQueue {
public:
    QCoro::Task<std::expected<QueuedGoal, QString>> addGoal(QString workingDirectory, QString title,
                                                            QString body, qint64 priority) override;
    static VaultGoalQueue& shared();
};

// What the learning tools run with; each must outlive the table they serve.
struct LearningToolServices {
    std::reference_wrapper<BrainConfigStore> config;
    std::reference_wrapper<LessonStore> lessons;
    std::reference_wrapper<SkillProposalStore> proposals;
    std::reference_wrapper<LearningToolHost> host;
    std::reference_wrapper<GoalQueue> goals = VaultGoalQueue::shared();
};

// record_lesson, reflect, propose_skill, add_goal and remember.
void registerLearningTools(ToolRoutingTable& table, const LearningToolServices& services);

} // namespace tolva
