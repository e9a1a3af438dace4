/*
 * Keeps memories in three tiers, a list for the session and a database each for the project and
 * the global tier, and searches across them. The public methods are coroutines that pass a lambda
 * to a worker, where State does the work. Operations that may touch a database call begin() first,
 * which opens the tiers once and writes the uses left over from the last search. A search prefers
 * the server's vectors and otherwise ranks the session list together with the indexes of the
 * persistent tiers. Its hits are counted afterwards, the persistent ones in a separate task.
 */
#include "brain/advanced_memory_store.h"

#include "brain/memory_index.h"
#include "brain/sqlite_memory_db.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QHash>
#include <algorithm>

namespace tolva {

namespace {

// One persistent tier: its database, opened on first use, and what its searches
// read of it.
struct Tier {
    // Empty when the tier does not exist, as without a project. Then open() creates no database
    // and isOpen() stays false.
    QString path;
    // The project folder the file is kept in, never made; empty for the global tier.
    QString followedFolder;
    std::unique_ptr<SQLiteMemoryDB> db;
    std::unique_ptr<MemoryIndex> index;
    // The connection the index was read through.
    quint64 generation = 0;

    // Whether the tier has its database now; one whose file went while open is
    // opened anew, and the rows read from the old file are dropped.
    bool isOpen() {
        // More than a query: it connects anew where needed, so each operation asks it before using
        // db or index.
        if (!db || !db->connect()) {
            return false;
        }
        // Replacing the index ends the life of the old one. A pointer from current() must
        // therefore be taken after this call, not before it.
        if (db->generation() != generation) {
            generation = db->generation();
            index = std::make_unique<MemoryIndex>(path);
        }
        return true;
    }

    void open() {
        if (path.isEmpty()) {
            return;
        }
        // The database object is kept even when opening fails, so that isOpen() can try again
        // later and problem() has something to ask for the reason.
        db = std::make_unique<SQLiteMemoryDB>(path, followedFolder);
        db->createTablesIfNeeded();
        if (db->isOpen()) {
            generation = db->generation();
            index = std::make_unique<MemoryIndex>(path);
            index->readAhead();
        }
    }

    // The index as the file holds the rows now: what any connection wrote since
    // the last search is brought in first. None when the search data cannot be read.
    const MemoryIndex* current() {
        if (!index || !index->isOpen()) {
            return nullptr;
        }
        index->refresh();
        return index.get();
    }
};

} // namespace

// What the worker works on. The constructor fills in the paths before a task exists; from then on
// it is reached only through tasks on the worker, which is why it has no lock. The embedder, clock
// and server are held by reference and must outlive the store.
struct AdvancedMemoryStore::State {
    const Config config;
    const TextEmbedder& embedder;
    const Clock& clock;
    // Must stay declared before serverVectors, whose initializer uses it: members are initialized
    // in the order of their declaration.
    const ServerEmbeddings& server;
    bool opened = false;
    QList<AdvancedMemoryEntry> sessionEntries;
    Tier project;
    Tier global;
    QHash<size_t, QList<float>> embeddingCache;
    // The server's vectors of the contents searched so far.
    ServerVectorCache serverVectors{server};
    MemoryRanking::SearchScratch searchScratch;
    // The uses of the persistent rows the last search returned, by id with their
    // time (Unix seconds), still to be written.
    QList<std::pair<QUuid, double>> projectUses;
    QList<std::pair<QUuid, double>> globalUses;

    void open() {
        if (opened) {
            return;
        }
        // Set before the attempt, so a tier that fails to open is not tried again here. Later
        // attempts come from Tier::isOpen().
        opened = true;
        project.open();
        global.open();
        // Sizes the scratch memory for both indexes together, as one search may cover both; a tier
        // without an index adds nothing.
        size_t slots = 0;
        for (const Tier* persistent : {&project, &global}) {
            slots += persistent->index ? persistent->index->slotCount() : 0;
        }
        searchScratch.reserve(slots);
        qCInfo(TolvaLogger::persistence, "AdvancedMemoryStore opened: project=%s, global=%s",
               project.path.isEmpty() ? "(no project)" : qUtf8Printable(project.path),
               qUtf8Printable(global.path));
    }

    // Null only for the session, which has no database. Callers handle the session first and then
    // dereference the result, so a new caller must do the same or check for null, as problem()
    // does.
    Tier* tier(MemoryTier which) {
        switch (which) {
        case MemoryTier::session:
            return nullptr;
        case MemoryTier::project:
            return &project;
        case MemoryTier::global:
            return &global;
        }
        return nullptr;
    }

    std::optional<QList<float>> embed(const QString& text) {
        // A fixed seed: the key only has to spread texts within this process.
        const size_t key = qHash(text, size_t(0x9E3779B97F4A7C15ull));
        if (const auto cached = embeddingCache.constFind(key); cached != embeddingCache.constEnd()) {
            return *cached;
        }
        std::optional<QList<float>> vector = embedder.embed(text);
        // A failure is not cached, so the same text is tried again the next time.
        if (!vector) {
            return std::nullopt;
        }
        // Makes room in batches, so that a full cache does not have to evict at each insertion.
        // begin() of a QHash has no relation to age, so the entries that go are arbitrary ones,
        // not the oldest.
        if (embeddingCache.size() >= kMaxEmbeddingCacheSize) {
            for (qsizetype n = 0; n < kEmbeddingCacheEviction && !embeddingCache.isEmpty(); ++n) {
                embeddingCache.erase(embeddingCache.begin());
            }
        }
        embeddingCache.insert(key, *vector);
        return vector;
    }

    // With a limit of 3 and [A pinned, B, C], adding D makes four: A is passed over, B is removed,
    // and [A, C, D] remains. The index advances only past pinned entries, because a removal moves
    // the next entry into the same place.
    bool addToSession(const AdvancedMemoryEntry& entry) {
        sessionEntries.append(entry);
        // As the databases are pruned: the oldest that are not pinned go first.
        for (qsizetype i = 0;
             sessionEntries.size() > config.maxSessionEntries && i < sessionEntries.size();) {
            if (sessionEntries[i].importance == MemoryImportance::pinned) {
                ++i;
            } else {
                sessionEntries.removeAt(i);
            }
        }
        // The new entry can be the one that went: with a limit of 2 and two pinned entries, a
        // normal third is the only one removable and the result is false. If it is pinned too, all
        // three stay above the limit and the result is true.
        return sessionEntries.contains(entry);
    }

    bool add(MemoryTier which, const QString& content, const QStringList& tags, MemoryImportance importance,
             const std::optional<QString>& conversationId) {
        const Date now = clock.now();
        // Filled by position, so the values must follow the field order of AdvancedMemoryEntry.
        // One reading of the clock serves as both timestamp and last access, as a new entry has
        // not been returned by a search yet.
        const AdvancedMemoryEntry entry{QUuid::createUuid(), which, now, content,        tags,
                                        importance,          0,     now, conversationId, embed(content)};
        if (which == MemoryTier::session) {
            return addToSession(entry);
        }
        Tier& target = *tier(which);
        if (!target.isOpen() || !target.db->insert(entry)) {
            return false;
        }
        const int limit = which == MemoryTier::project ? config.maxProjectEntries : config.maxGlobalEntries;
        if (target.db->count() > limit) {
            target.db->pruneOldest(limit, true);
        }
        // Asked after the pruning, so true means that the row is still there and not merely that
        // it was inserted.
        return target.db->contains(entry.id);
    }

    // The search by the server's vectors of the query and of every candidate, in
    // the order the lexical search gathers them; none when the server offers none.
    std::optional<QList<MemorySearchResult>>
    searchByMeaning(const QString& query, std::optional<MemoryTier> only, std::optional<int> topK) {
        if (!serverVectors.offersAny()) {
            return std::nullopt;
        }
        // Takes full copies of the rows from each tier asked for; a tier that is not open adds
        // none.
        QList<AdvancedMemoryEntry> candidates;
        for (const MemoryTier which : allCases<MemoryTier>()) {
            if (!only || *only == which) {
                candidates.append(allEntries(which));
            }
        }
        QStringList contents;
        for (const AdvancedMemoryEntry& entry : candidates) {
            contents.append(entry.content);
        }
        std::optional<ServerVectorCache::Vectors> vectors = serverVectors.vectorsFor(query, contents);
        if (!vectors) {
            return std::nullopt;
        }
        // The server's vectors replace the stored ones in a copy only. Query and texts need
        // vectors from the same source, since distances between the vectors of different embedders
        // mean nothing, while the results should carry the entries as they are stored.
        QList<AdvancedMemoryEntry> meant = candidates;
        for (qsizetype i = 0; i < meant.size(); ++i) {
            meant[i].vector = vectors->texts.at(i);
        }
        MemoryRanking::SearchInput input{config, std::move(vectors->query), MemoryRanking::tokenize(query),
                                         clock.now(), topK.value_or(config.defaultTopK)};
        // Candidates of all tiers go in as if they were the session list, and no index is given.
        // Each entry still knows its own tier, which is where the source of a result comes from.
        input.session = &meant;
        QList<MemorySearchResult> results;
        for (const MemoryRanking::Hit& hit : MemoryRanking::search(input)) {
            // A hit points into meant, and its distance from the start is the index in candidates:
            // a hit at constData() + 4 is candidates.at(4). Both lists must keep the same order,
            // and meant must not be changed between the search and this loop, or the pointers
            // would no longer fit.
            const AdvancedMemoryEntry& entry = candidates.at(hit.entry - meant.constData());
            results.append(MemorySearchResult{entry, hit.score, rawValue(entry.tier)});
        }
        return results;
    }

    QList<MemorySearchResult> search(const QString& query, std::optional<MemoryTier> only,
                                     std::optional<int> topK) {
        // An empty list from the server search is an answer and is returned as such. Only the lack
        // of one leads on to the search below.
        if (std::optional<QList<MemorySearchResult>> byMeaning = searchByMeaning(query, only, topK)) {
            recordAccess(*byMeaning);
            return *byMeaning;
        }
        MemoryRanking::SearchInput input{config, embed(query), MemoryRanking::tokenize(query), clock.now(),
                                         topK.value_or(config.defaultTopK)};
        for (const MemoryTier which : allCases<MemoryTier>()) {
            if (only && *only != which) {
                continue;
            }
            if (which == MemoryTier::session) {
                input.session = &sessionEntries;
            } else if (Tier& persistent = *tier(which); persistent.isOpen()) {
                // A tier that is closed or whose index cannot be read is left out, and the search
                // goes on with the others.
                if (const MemoryIndex* index = persistent.current()) {
                    input.indexes.push_back(index);
                }
            }
        }
        const QList<MemoryRanking::Hit> hits = MemoryRanking::search(input, searchScratch);
        QList<MemorySearchResult> results;
        // Hits point at entries owned elsewhere, so they are copied here, before finishReading()
        // is called on the indexes and before recordAccess() changes the session's counts. That
        // order also keeps this search out of the counts it returns.
        for (const MemoryRanking::Hit& hit : hits) {
            results.append(MemorySearchResult{*hit.entry, hit.score, rawValue(hit.entry->tier)});
        }
        for (Tier* persistent : {&project, &global}) {
            if (persistent->index) {
                persistent->index->finishReading();
            }
        }
        recordAccess(results);
        return results;
    }

    // Counts the uses of a search's hits: the session's at once, the persistent
    // tiers' kept for writeUses().
    void recordAccess(const QList<MemorySearchResult>& results) {
        for (const MemorySearchResult& result : results) {
            const Date time = clock.now();
            if (result.entry.tier == MemoryTier::session) {
                // Compares by id alone, so the copy in the result finds its original.
                const auto found = std::find(sessionEntries.begin(), sessionEntries.end(), result.entry);
                if (found != sessionEntries.end()) {
                    ++found->accessCount;
                    found->lastAccessed = time;
                }
            } else {
                (result.entry.tier == MemoryTier::project ? projectUses : globalUses)
                    .append({result.entry.id, time.unixSeconds()});
            }
        }
    }

    bool hasUsesToWrite() const { return !projectUses.isEmpty() || !globalUses.isEmpty(); }

    // Writes the uses recordAccess() kept. A write commits, which may wait for
    // the disk: the search's answer does not wait for it, and the operation
    // after a search writes them first, so each one sees them as if written
    // with the search.
    void writeUses() {
        for (const auto& [persistent, uses] :
             {std::pair{&project, &projectUses}, std::pair{&global, &globalUses}}) {
            // isOpen() comes before the index is used below, as it may replace it. Uses of a tier
            // that is not open are not kept for later: the lists are cleared at the end either
            // way.
            if (uses->isEmpty() || !persistent->isOpen()) {
                continue;
            }
            // Through the search's own connection where there is one: a write
            // through another would make it read and map the file again.
            if (persistent->index && persistent->index->recordAccess(*uses)) {
                continue;
            }
            // Reached without an index, or when the index did not take the uses. One transaction
            // means one commit for all rows instead of one for each.
            persistent->db->inTransaction([&] {
                for (const auto& [id, time] : *uses) {
                    persistent->db->recordAccess(id, time);
                }
            });
        }
        // Cleared so that the next begin() does not count the same uses a second time.
        projectUses.clear();
        globalUses.clear();
    }

    // What every operation on the databases does first.
    void begin() {
        open();
        writeUses();
    }

    QList<AdvancedMemoryEntry> allEntries(MemoryTier which) {
        if (which == MemoryTier::session) {
            return sessionEntries;
        }
        Tier& persistent = *tier(which);
        // A tier that is not open reads as empty, not as an error, and count() gives 0 for it
        // likewise. problem() is the way to tell the two apart.
        return persistent.isOpen() ? persistent.db->fetchAll() : QList<AdvancedMemoryEntry>();
    }

    int count(MemoryTier which) {
        if (which == MemoryTier::session) {
            return int(sessionEntries.size());
        }
        Tier& persistent = *tier(which);
        return persistent.isOpen() ? persistent.db->count() : 0;
    }

    void remove(const QUuid& id, MemoryTier which) {
        if (which == MemoryTier::session) {
            sessionEntries.removeIf([&](const AdvancedMemoryEntry& entry) { return entry.id == id; });
            return;
        }
        if (Tier& persistent = *tier(which); persistent.isOpen()) {
            persistent.db->deleteEntry(id);
        }
    }

    void setImportance(const QUuid& id, MemoryTier which, MemoryImportance importance) {
        if (which == MemoryTier::session) {
            const auto found = std::find_if(sessionEntries.begin(), sessionEntries.end(),
                                            [&](const AdvancedMemoryEntry& entry) { return entry.id == id; });
            if (found != sessionEntries.end()) {
                // Unpinning removes nothing at once. If pinned entries had pushed the session
                // above its limit, the next addition trims it.
                found->importance = importance;
            }
            return;
        }
        if (Tier& persistent = *tier(which); persistent.isOpen()) {
            persistent.db->updateImportance(id, importance);
        }
    }
};

std::shared_ptr<AdvancedMemoryStore> AdvancedMemoryStore::create(QString projectDirectory, Config config,
                                                                 const TextEmbedder& embedder,
                                                                 const Clock& clock,
                                                                 const ServerEmbeddings& server) {
    return std::shared_ptr<AdvancedMemoryStore>(
        new AdvancedMemoryStore(std::move(projectDirectory), config, embedder, clock, server));
}

AdvancedMemoryStore::AdvancedMemoryStore(QString projectDirectory, Config config,
                                         const TextEmbedder& embedder, const Clock& clock,
                                         const ServerEmbeddings& server)
    : projectDirectory_(std::move(projectDirectory)), config_(config),
      projectPath_(MemoryDatabaseFile::pathIn(projectDirectory_)),
      globalPath_(MemoryDatabaseFile::pathIn(Paths::home())),
      state_(new State{config_, embedder, clock, server}) {
    // Only paths are set here; the databases are opened by the first begin(), on the worker. The
    // global tier keeps its followed folder empty.
    state_->project.path = projectPath_;
    state_->project.followedFolder = projectDirectory_;
    state_->global.path = globalPath_;
}

AdvancedMemoryStore::~AdvancedMemoryStore() = default;

// Optional, as the operations that need a database open it themselves. Calling it early moves that
// cost ahead of the first one.
QCoro::Task<> AdvancedMemoryStore::open() {
    return onWorker([this] { state_->begin(); });
}

QCoro::Task<bool> AdvancedMemoryStore::addEntry(MemoryTier tier, QString content, QStringList tags,
                                                MemoryImportance importance,
                                                std::optional<QString> conversationId) {
    // The arguments are captured by value, because the lambda runs on the worker and must not
    // depend on the caller's variables.
    return onWorker([this, tier, content, tags, importance, conversationId] {
        state_->begin();
        return state_->add(tier, content, tags, importance, conversationId);
    });
}

QCoro::Task<QList<MemorySearchResult>>
AdvancedMemoryStore::search(QString query, std::optional<MemoryTier> tier, std::optional<int> topK) {
    return onWorker([this, query, tier, topK] {
        state_->begin();
        QList<MemorySearchResult> results = state_->search(query, tier, topK);
        // Should another operation get in first, its begin() writes and clears the uses, and this
        // task then finds nothing to do.
        if (state_->hasUsesToWrite()) {
            // Queued behind the search, ahead of whatever is called once its
            // answer is in; the worker waits for it when the store goes.
            worker_.post([this] { state_->writeUses(); });
        }
        return results;
    });
}

// Needs no begin(): the session is in memory only, and the uses still to be written belong to the
// other tiers.
QCoro::Task<> AdvancedMemoryStore::clearSession() {
    return onWorker([this] { state_->sessionEntries.clear(); });
}

QCoro::Task<int> AdvancedMemoryStore::sessionCount() {
    return onWorker([this] { return state_->count(MemoryTier::session); });
}

QCoro::Task<int> AdvancedMemoryStore::projectCount() {
    return onWorker([this] {
        state_->begin();
        return state_->count(MemoryTier::project);
    });
}

QCoro::Task<int> AdvancedMemoryStore::globalCount() {
    return onWorker([this] {
        state_->begin();
        return state_->count(MemoryTier::global);
    });
}

QCoro::Task<QList<AdvancedMemoryEntry>> AdvancedMemoryStore::allEntries(MemoryTier tier) {
    return onWorker([this, tier] {
        state_->begin();
        return state_->allEntries(tier);
    });
}

QCoro::Task<> AdvancedMemoryStore::deleteEntry(QUuid id, MemoryTier tier) {
    return onWorker([this, id, tier] {
        state_->begin();
        state_->remove(id, tier);
    });
}

QCoro::Task<std::optional<QString>> AdvancedMemoryStore::problem(MemoryTier tier) {
    return onWorker([this, tier]() -> std::optional<QString> {
        state_->begin();
        Tier* persistent = state_->tier(tier);
        // The order matters: the session gives a null tier, and a missing project has no path, and
        // neither is a problem. isOpen() then tries to connect once more, so a cause that has gone
        // away is not reported.
        if (!persistent || persistent->path.isEmpty() || persistent->isOpen()) {
            return std::nullopt;
        }
        return persistent->db ? persistent->db->problem() : std::nullopt;
    });
}

QCoro::Task<> AdvancedMemoryStore::updateImportance(QUuid id, MemoryTier tier, MemoryImportance importance) {
    return onWorker([this, id, tier, importance] {
        state_->begin();
        state_->setImportance(id, tier, importance);
    });
}

QCoro::Task<qsizetype> AdvancedMemoryStore::embeddingCacheSize() {
    // Read on the worker as well, since searches and additions change the cache there.
    return onWorker([this] { return state_->embeddingCache.size(); });
}

} // namespace tolva
