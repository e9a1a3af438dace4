#pragma once

#include "brain/advanced_memory_entry.h"
#include "brain/memory_ranking.h"
#include "brain/server_embeddings.h"
#include "brain/server_vector_cache.h"
#include "brain/text_embedder.h"
#include "core/worker_task.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

namespace tolva {

// The agent's tiered long-term memory: the session tier in memory, the project
// tier in <project>/.tolva/memory.sqlite and the global tier in
// ~/.tolva/memory.sqlite. Memories are embedded, searched by a hybrid of vector
// likeness, keywords, recency, importance and past use, re-ranked so the answer
// is not filled with near-duplicates, and pruned to their tier's limit, pinned
// ones spared.
//
// Reached from the GUI thread with co_await; the work runs on a worker of the
// store's own, one operation at a time and in the order they were called, so an
// add and a search never interleave. Every operation opens the store first when
// open() has not run yet. A call in progress keeps the store alive until it
// ends, so a store its owner has let go finishes what it was asked to do.
//
// Without a project folder there is no project tier: nothing relative to the
// process's folder is ever opened.
class AdvancedMemoryStore : public std::enable_shared_from_this<AdvancedMemoryStore> {
public:
    using Config = AdvancedMemoryStoreConfig;

    // `embedder`, `clock` and `server` must outlive the store; nothing touches a
    // file yet. Where `server` gives vectors, a search ranks by them (the query's
    // and each memory's, asked for on the worker and kept); without them it ranks
    // by the lexical vectors the memories are stored with.
    static std::shared_ptr<AdvancedMemoryStore>
    create(QString projectDirectory, Config config, const TextEmbedder& embedder = TextEmbedder::local(),
           const Clock& clock = Clock::system(), const ServerEmbeddings& server = ServerEmbeddings::none());
    ~AdvancedMemoryStore();
    AdvancedMemoryStore(const AdvancedMemoryStore&) = delete;
    AdvancedMemoryStore& operator=(const AdvancedMemoryStore&) = delete;

    const QString& projectDirectory() const { return projectDirectory_; }
    const Config& config() const { return config_; }
    // <project>/.tolva/memory.sqlite; empty without a project.
    const QString& projectPath() const { return projectPath_; }
    // ~/.tolva/memory.sqlite.
    const QString& globalPath() const { return globalPath_; }

    // Creates the folders and opens both databases; later calls do nothing.
    QCoro::Task<> open();
    // Stores one new memory with the embedding of its content. True when it is
    // stored and still there after its tier was pruned to its limit; false when
    // the tier has no database, the write failed or pruning removed it again.
    QCoro::Task<bool> addEntry(MemoryTier tier, QString content, QStringList tags,
                               MemoryImportance importance, std::optional<QString> conversationId);
    // The best `topK` (default: the configuration's) memories of one tier, or of
    // all three, for the query; each one returned is counted as accessed, and
    // the entries show what they held before that.
    QCoro::Task<QList<MemorySearchResult>> search(QString query,
                                                  std::optional<MemoryTier> tier = std::nullopt,
                                                  std::optional<int> topK = std::nullopt);
    QCoro::Task<> clearSession();
    QCoro::Task<int> sessionCount();
    QCoro::Task<int> projectCount();
    QCoro::Task<int> globalCount();
    // The session entries in their order, or a database's rows newest first.
    QCoro::Task<QList<AdvancedMemoryEntry>> allEntries(MemoryTier tier);
    QCoro::Task<> deleteEntry(QUuid id, MemoryTier tier);
    // Why a persistent tier has no database now (its file could not be moved aside,
    // the project folder is gone); none when it has one, and for the session tier.
    QCoro::Task<std::optional<QString>> problem(MemoryTier tier);
    QCoro::Task<> updateImportance(QUuid id, MemoryTier tier, MemoryImportance importance);

    // Embeddings kept from earlier calls, at most kMaxEmbeddingCacheSize.
    QCoro::Task<qsizetype> embeddingCacheSize();
    static constexpr qsizetype kMaxEmbeddingCacheSize = 500;
    // Dropped at once when the cache is full.
    static constexpr qsizetype kEmbeddingCacheEviction = 125;

private:
    struct State;

    AdvancedMemoryStore(QString projectDirectory, Config config, const TextEmbedder& embedder,
                        const Clock& clock, const ServerEmbeddings& server);

    template<typename Work> QCoro::Task<std::invoke_result_t<Work>> onWorker(Work work) {
        return worker_.run(std::move(work), shared_from_this());
    }

    const QString projectDirectory_;
    const Config config_;
    const QString projectPath_;
    const QString globalPath_;
    // Touched only by jobs on worker_.
    std::unique_ptr<State> state_;
    // Last: it goes first, after the jobs that use the state.
    SerialWorker worker_;
};

} // namespace tolva
