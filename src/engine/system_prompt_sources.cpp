/*
 * Implements the none() sources, which let a prompt be assembled without asking whether a layer is
 * installed: their reads report nothing and their writes are dropped. Each none() returns a
 * function-local static, made on the first call and kept until the program ends, so
 * SystemPromptSources can hold plain references to it.
 */
#include "engine/system_prompt_sources.h"

namespace tolva {

namespace {

class NoLearning final : public LearningPromptSource {
public:
    std::optional<PromptMind> loadMind(const QString&) const override { return std::nullopt; }
    // Only the flag is set here. The count keeps its default of 5, so the flag alone tells the
    // prompt that lessons are off.
    LessonInjectionSettings lessonInjectionSettings() const override { return {.learningEnabled = false}; }
    QList<PromptLesson> relevantLessons(const QString&, qint64, Date) const override { return {}; }
    void recordInjection(const QStringList&, Date) override {}
};

class EmptyMemoryStore final : public ProjectMemoryStore {
public:
    std::optional<QString> budgetedMemoryBlock(const QString&, qint64) const override { return std::nullopt; }
    void addEntry(const QString&, const QString&, const QString&, const QString&) override {}
};

class NoProjectMemory final : public ProjectMemoryStores {
public:
    std::shared_ptr<ProjectMemoryStore> semanticStore(const QString&) override { return store(); }
    std::shared_ptr<ProjectMemoryStore> summaryStore(const QString&) override { return store(); }

private:
    // Makes a fresh store per call, which is enough because the store has no state. The pointer is
    // never null, so callers can query it like a real one.
    static std::shared_ptr<ProjectMemoryStore> store() { return std::make_shared<EmptyMemoryStore>(); }
};

class NoSymbolGraph final : public SymbolGraphSummary {
public:
    qint64 symbolCount() const override { return 0; }
    QString apiSummary(qint64) const override {
        // Must keep the words "No symbol graph loaded", by which the interface lets a caller
        // recognise an absent graph.
        return QStringLiteral("No symbol graph loaded. Run extractSymbolGraph() first.");
    }
};

class NoContext final : public ContextPromptSource {
public:
    std::optional<TemporalSnapshotSummary> temporalSnapshot(qint64) const override { return std::nullopt; }
    std::optional<QString> activeIntentPromptFragment() const override { return std::nullopt; }
    std::optional<QString> lowConfidencePromptFragment() const override { return std::nullopt; }
};

} // namespace

LearningPromptSource& LearningPromptSource::none() {
    static NoLearning learning;
    return learning;
}

ProjectMemoryStores& ProjectMemoryStores::none() {
    static NoProjectMemory memory;
    return memory;
}

const SymbolGraphSummary& SymbolGraphSummary::none() {
    static const NoSymbolGraph graph;
    return graph;
}

const ContextPromptSource& ContextPromptSource::none() {
    static const NoContext context;
    return context;
}

} // namespace tolva
