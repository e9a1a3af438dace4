/*
 * Supplies the two forms of the learning layer: a silent one for when learning is off, and one
 * that forwards to the stores and the reflection engine. Callers hold the common interface and
 * need not know which they have.
 */
#include "engine/run/run_learning.h"

namespace tolva {

namespace {

class NoRunLearning final : public RunLearning {
public:
    void setProjectDirectory(const QString&) override {}
    void recordLessonOutcome(const QStringList&, bool) override {}
    QList<Lesson> lessons(const QStringList&) const override { return {}; }
    LearningSettings learningSettings() const override { return {.learningEnabled = false}; }
    QStringList rejectedProposalNames() const override { return {}; }
    QCoro::Task<std::optional<ReflectionResult>> reflect(RunOutcome, QString, QList<Lesson>, QStringList,
                                                         EnhancedAIModel, QString) override {
        co_return std::nullopt;
    }
};

} // namespace

RunLearning& RunLearning::none() {
    // Built at the first call and shared by all callers; it holds no state, so sharing it mixes
    // nothing up.
    static NoRunLearning learning;
    return learning;
}

QList<Lesson> StoreRunLearning::lessons(const QStringList& ids) const {
    QList<Lesson> found;
    // Walking the store instead of `ids` gives the store's order, drops unknown ids and returns a
    // lesson once even if its id is listed twice.
    for (const Lesson& lesson : lessons_.lessons()) {
        if (ids.contains(lesson.id)) {
            found.append(lesson);
        }
    }
    return found;
}

LearningSettings StoreRunLearning::learningSettings() const {
    const BrainConfig config = config_.current();
    // Filled by position: the order must match the fields of LearningSettings, since two swapped
    // switches would still compile.
    return {config.learningEnabled, config.learningNoticesEnabled, config.reflectionEveryNRuns};
}

QCoro::Task<std::optional<ReflectionResult>>
StoreRunLearning::reflect(RunOutcome outcome, QString transcriptTail, QList<Lesson> injectedLessons,
                          QStringList rejectedProposalNames, EnhancedAIModel primaryModel, QString trigger) {
    co_return co_await reflection_.reflect(std::move(outcome), std::move(transcriptTail),
                                           std::move(injectedLessons), std::move(rejectedProposalNames),
                                           std::move(primaryModel), std::move(trigger));
}

} // namespace tolva
