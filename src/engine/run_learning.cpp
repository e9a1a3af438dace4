#include "engine/run_learning.h"

namespace tolva {

namespace {

class NoRunLearning final : public RunLearning {
public:
    void recordLessonOutcome(const QStringList&, bool) override {}
    QList<PromptLesson> lessons(const QStringList&) const override { return {}; }
    LearningSettings learningSettings() const override { return {.learningEnabled = false}; }
    QStringList rejectedProposalNames() const override { return {}; }
    QCoro::Task<std::optional<ReflectionResult>> reflect(RunOutcome, QString, QList<PromptLesson>, QStringList,
                                                         EnhancedAIModel, QString) override {
        co_return std::nullopt;
    }
};

} // namespace

RunLearning& RunLearning::none() {
    // Built on the first call and shared by every caller, which works because it holds no state;
    // callers must not delete it.
    static NoRunLearning learning;
    return learning;
}

} // namespace tolva
