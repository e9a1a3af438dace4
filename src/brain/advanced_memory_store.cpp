#include "brain/advanced_memory_store.h"

#include "brain/memory_index.h"
#include "brain/sqlite_memory_db.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace tolva {

namespace {

// One persistent tier: its database, opened on first use, and its decoded rows.
struct Tier {
    QString path;
    std::unique_ptr<SQLiteMemoryDB> db;
    MemoryIndex index;

    bool isOpen() const { return db && db->isOpen(); }

    void open() {
        if (path.isEmpty()) {
            return;
        }
        // A failure shows when the database does not open.
        QDir().mkpath(QFileInfo(path).path());
        db = std::make_unique<SQLiteMemoryDB>(path);
        db->createTablesIfNeeded();
    }

    // The rows as the file holds them now: reread when another connection has
    // written to it since they were read.
    const MemoryIndex& current() {
        const std::optional<qint64> version = db->dataVersion();
        if (!index.isLoaded() || !version || version != index.dataVersion()) {
            index.load(db->fetchRows(), version);
        }
        return index;
    }
};

} // namespace

struct AdvancedMemoryStore::State {
    const Config config;
    const TextEmbedder& embedder;
    const Clock& clock;
    bool opened = false;
    QList<AdvancedMemoryEntry> sessionEntries;
    Tier project;
    Tier global;
    QHash<size_t, QList<float>> embeddingCache;
    MemoryRanking::SearchScratch searchScratch;

    void open() {
        if (opened) {
            return;
        }
        opened = true;
        project.open();
        global.open();
        qCInfo(TolvaLogger::persistence, "AdvancedMemoryStore opened: project=%s, global=%s",
               project.path.isEmpty() ? "(no project)" : qUtf8Printable(project.path), qUtf8Printable(global.path));
    }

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
        if (!vector) {
            return std::nullopt;
        }
        if (embeddingCache.size() >= kMaxEmbeddingCacheSize) {
            for (qsizetype n = 0; n < kEmbeddingCacheEviction && !embeddingCache.isEmpty(); ++n) {
                embeddingCache.erase(embeddingCache.begin());
            }
        }
        embeddingCache.insert(key, *vector);
        return vector;
    }

    bool addToSession(const AdvancedMemoryEntry& entry) {
        sessionEntries.append(entry);
        // As the databases are pruned: the oldest that are not pinned go first.
        for (qsizetype i = 0; sessionEntries.size() > config.maxSessionEntries && i < sessionEntries.size();) {
            if (sessionEntries[i].importance == MemoryImportance::pinned) {
                ++i;
            } else {
                sessionEntries.removeAt(i);
            }
        }
        return sessionEntries.contains(entry);
    }

    bool add(MemoryTier which, const QString& content, const QStringList& tags, MemoryImportance importance,
             const std::optional<QString>& conversationId) {
        const Date now = clock.now();
        const AdvancedMemoryEntry entry{QUuid::createUuid(), which, now, content, tags, importance, 0, now,
                                        conversationId, embed(content)};
        if (which == MemoryTier::session) {
            return addToSession(entry);
        }
        Tier& target = *tier(which);
        if (!target.isOpen() || !target.db->insert(entry)) {
            return false;
        }
        if (target.index.isLoaded()) {
            target.index.insert(StoredMemoryRow{target.db->lastInsertRowId(), true, SQLiteMemoryDB::asStored(entry)});
        }
        const int limit = which == MemoryTier::project ? config.maxProjectEntries : config.maxGlobalEntries;
        if (target.db->count() > limit) {
            target.db->pruneOldest(limit, true);
            if (target.index.isLoaded()) {
                target.index.retain(target.db->rowIds());
            }
        }
        return target.db->contains(entry.id);
    }

    QList<MemorySearchResult> search(const QString& query, std::optional<MemoryTier> only, std::optional<int> topK) {
        MemoryRanking::SearchInput input{config, embed(query), MemoryRanking::tokenize(query), clock.now(),
                                         topK.value_or(config.defaultTopK)};
        for (const MemoryTier which : allCases<MemoryTier>()) {
            if (only && *only != which) {
                continue;
            }
            if (which == MemoryTier::session) {
                input.session = &sessionEntries;
            } else if (Tier& persistent = *tier(which); persistent.isOpen()) {
                input.indexes.push_back(&persistent.current());
            }
        }
        const QList<MemoryRanking::Hit> hits = MemoryRanking::search(input, searchScratch);
        QList<MemorySearchResult> results;
        for (const MemoryRanking::Hit& hit : hits) {
            results.append(MemorySearchResult{*hit.entry, hit.score, rawValue(hit.entry->tier)});
        }
        recordAccess(results);
        return results;
    }

    void recordAccess(const QList<MemorySearchResult>& results) {
        // Each database commits its access records once.
        const auto inTransaction = [](Tier& persistent, const std::function<void()>& work) {
            if (persistent.isOpen()) {
                persistent.db->inTransaction(work);
            } else {
                work();
            }
        };
        inTransaction(project, [&] {
            inTransaction(global, [&] {
                for (const MemorySearchResult& result : results) {
                    const Date time = clock.now();
                    const QUuid& id = result.entry.id;
                    if (result.entry.tier == MemoryTier::session) {
                        const auto found = std::find(sessionEntries.begin(), sessionEntries.end(), result.entry);
                        if (found != sessionEntries.end()) {
                            ++found->accessCount;
                            found->lastAccessed = time;
                        }
                    } else if (Tier& persistent = *tier(result.entry.tier); persistent.isOpen()) {
                        persistent.db->recordAccess(id, time.unixSeconds());
                        if (persistent.index.isLoaded()) {
                            persistent.index.recordAccess(id, time);
                        }
                    }
                }
            });
        });
    }

    QList<AdvancedMemoryEntry> allEntries(MemoryTier which) {
        if (which == MemoryTier::session) {
            return sessionEntries;
        }
        Tier& persistent = *tier(which);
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
            if (persistent.index.isLoaded()) {
                persistent.index.remove(id);
            }
        }
    }

    void setImportance(const QUuid& id, MemoryTier which, MemoryImportance importance) {
        if (which == MemoryTier::session) {
            const auto found = std::find_if(sessionEntries.begin(), sessionEntries.end(),
                                            [&](const AdvancedMemoryEntry& entry) { return entry.id == id; });
            if (found != sessionEntries.end()) {
                found->importance = importance;
            }
            return;
        }
        if (Tier& persistent = *tier(which); persistent.isOpen()) {
            persistent.db->updateImportance(id, importance);
            if (persistent.index.isLoaded()) {
                persistent.index.setImportance(id, importance);
            }
        }
    }
};

std::shared_ptr<AdvancedMemoryStore> AdvancedMemoryStore::create(QString projectDirectory, Config config,
                                                                 const TextEmbedder& embedder, const Clock& clock) {
    return std::shared_ptr<AdvancedMemoryStore>(
        new AdvancedMemoryStore(std::move(projectDirectory), config, embedder, clock));
}

AdvancedMemoryStore::AdvancedMemoryStore(QString projectDirectory, Config config, const TextEmbedder& embedder,
                                         const Clock& clock)
    : projectDirectory_(std::move(projectDirectory)), config_(config),
      projectPath_(MemoryDatabaseFile::pathIn(projectDirectory_)),
      globalPath_(MemoryDatabaseFile::pathIn(Paths::home())),
      state_(new State{config_, embedder, clock}) {
    state_->project.path = projectPath_;
    state_->global.path = globalPath_;
}

AdvancedMemoryStore::~AdvancedMemoryStore() = default;

QCoro::Task<> AdvancedMemoryStore::open() {
    return onWorker([this] { state_->open(); });
}

QCoro::Task<bool> AdvancedMemoryStore::addEntry(MemoryTier tier, QString content, QStringList tags,
                                                MemoryImportance importance, std::optional<QString> conversationId) {
    return onWorker([this, tier, content, tags, importance, conversationId] {
        state_->open();
        return state_->add(tier, content, tags, importance, conversationId);
    });
}

QCoro::Task<QList<MemorySearchResult>> AdvancedMemoryStore::search(QString query, std::optional<MemoryTier> tier,
                                                                   std::optional<int> topK) {
    return onWorker([this, query, tier, topK] {
        state_->open();
        return state_->search(query, tier, topK);
    });
}

QCoro::Task<> AdvancedMemoryStore::clearSession() {
    return onWorker([this] { state_->sessionEntries.clear(); });
}

QCoro::Task<int> AdvancedMemoryStore::sessionCount() {
    return onWorker([this] { return state_->count(MemoryTier::session); });
}

QCoro::Task<int> AdvancedMemoryStore::projectCount() {
    return onWorker([this] {
        state_->open();
        return state_->count(MemoryTier::project);
    });
}

QCoro::Task<int> AdvancedMemoryStore::globalCount() {
    return onWorker([this] {
        state_->open();
        return state_->count(MemoryTier::global);
    });
}

QCoro::Task<QList<AdvancedMemoryEntry>> AdvancedMemoryStore::allEntries(MemoryTier tier) {
    return onWorker([this, tier] {
        state_->open();
        return state_->allEntries(tier);
    });
}

QCoro::Task<> AdvancedMemoryStore::deleteEntry(QUuid id, MemoryTier tier) {
    return onWorker([this, id, tier] {
        state_->open();
        state_->remove(id, tier);
    });
}

QCoro::Task<> AdvancedMemoryStore::updateImportance(QUuid id, MemoryTier tier, MemoryImportance importance) {
    return onWorker([this, id, tier, importance] {
        state_->open();
        state_->setImportance(id, tier, importance);
    });
}

QCoro::Task<qsizetype> AdvancedMemoryStore::embeddingCacheSize() {
    return onWorker([this] { return state_->embeddingCache.size(); });
}

} // namespace tolva
