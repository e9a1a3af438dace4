#include "engine/project_memory_files.h"

#include "brain/memory_store.h"
#include "brain/semantic_memory_store.h"

#include <algorithm>
#include <climits>

namespace tolva {

namespace {

// A store of the brain as the engine's prompt and post-run code use it.
template <typename Store>
class StoreInFolder final : public ProjectMemoryStore {
public:
    StoreInFolder(const QString& baseFolder, const Clock& clock) : store_(baseFolder, clock) {}

    std::optional<QString> budgetedMemoryBlock(const QString& query, qint64 tokenBudget) const override {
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

ProjectMemoryFiles::ProjectMemoryFiles(const Clock& clock) : clock_(clock) {}

ProjectMemoryFiles& ProjectMemoryFiles::shared() {
    static ProjectMemoryFiles files;
    return files;
}

std::shared_ptr<ProjectMemoryStore> ProjectMemoryFiles::semanticStore(const QString& baseFolder) {
    return std::make_shared<StoreInFolder<SemanticMemoryStore>>(baseFolder, clock_);
}

std::shared_ptr<ProjectMemoryStore> ProjectMemoryFiles::summaryStore(const QString& baseFolder) {
    return std::make_shared<StoreInFolder<MemoryStore>>(baseFolder, clock_);
}

} // namespace tolva
