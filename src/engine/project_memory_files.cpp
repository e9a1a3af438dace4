/*
 * Lets two kinds of memory store be used through the one ProjectMemoryStore interface.
 * ProjectMemoryFiles builds a concrete store for a base folder, and StoreInFolder owns it and
 * forwards each call.
 */
#include "engine/project_memory_files.h"

#include "brain/memory_store.h"
#include "brain/semantic_memory_store.h"

#include <algorithm>
#include <climits>

namespace tolva {

namespace {

// A store of the brain as the engine's prompt and post-run code use it.
template<typename Store> class StoreInFolder final : public ProjectMemoryStore {
public:
    explicit StoreInFolder(Store store) : store_(std::move(store)) {}

    std::optional<QString> budgetedMemoryBlock(const QString& query, qint64 tokenBudget) const override {
        // The budget is narrowed from 64 bits to int. Without the clamp a huge budget could turn
        // negative: -5 becomes 0, and 3,000,000,000 becomes INT_MAX.
        return store_.budgetedMemoryBlock(query, int(std::clamp<qint64>(tokenBudget, 0, INT_MAX)));
    }
    void addEntry(const QString& conversationId, const QString& userMessage, const QString& assistantContent,
                  const QString& toolCallSummary) override {
        store_.addEntry(conversationId, userMessage, assistantContent, toolCallSummary);
    }

private:
    Store store_;
};

} // namespace

ProjectMemoryFiles::ProjectMemoryFiles(const Clock& clock, ServerVectorCache& meaning)
    : clock_(clock), meaning_(meaning) {}

std::shared_ptr<ProjectMemoryStore> ProjectMemoryFiles::semanticStore(const QString& baseFolder) {
    // Each call makes a new store with shared ownership; nothing is cached here, so two calls for
    // one folder give two objects.
    return std::make_shared<StoreInFolder<SemanticMemoryStore>>(
        SemanticMemoryStore(baseFolder, clock_, TextEmbedder::local(), meaning_));
}

std::shared_ptr<ProjectMemoryStore> ProjectMemoryFiles::summaryStore(const QString& baseFolder) {
    return std::make_shared<StoreInFolder<MemoryStore>>(MemoryStore(baseFolder, clock_));
}

} // namespace tolva
