/*
 * Turns the rows of an SQLite edge table into a list of entities, each with a guessed kind and a
 * count of the edge ends that touch it. Each public call hands a lambda to the graph's worker,
 * where the private State holds the database file and its connection. The lambda refreshes that
 * connection before it queries, so the reading methods need no earlier open() by the caller.
 * Without a project, or when a query cannot be prepared, the result is an empty list or a zero,
 * not an error.
 */
#include "brain/memory_graph.h"

#include "brain/sqlite_memory_db.h"
#include "os/tolva_logger.h"

#include <QHash>
#include <algorithm>
#include <optional>

namespace tolva {

namespace {

const char* const kSchema = "    CREATE TABLE IF NOT EXISTS memory_edges (\n"
                            "        id TEXT PRIMARY KEY,\n"
                            "        from_entity TEXT NOT NULL,\n"
                            "        to_entity TEXT NOT NULL,\n"
                            "        relationship TEXT NOT NULL,\n"
                            "        weight REAL NOT NULL DEFAULT 1.0,\n"
                            "        timestamp REAL NOT NULL\n"
                            "    )";
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_edges_from ON memory_edges(from_entity)",
    "CREATE INDEX IF NOT EXISTS idx_edges_to ON memory_edges(to_entity)",
    "CREATE INDEX IF NOT EXISTS idx_edges_relationship ON memory_edges(relationship)",
};

bool startsWithUpperCaseLetter(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    // A letter beyond U+FFFF takes two UTF-16 units; the first alone has the category of a
    // surrogate and would never count as upper case.
    const char32_t first = text.at(0).isHighSurrogate() && text.size() > 1
                               ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                               : text.at(0).unicode();
    return QChar::category(first) == QChar::Letter_Uppercase;
}

} // namespace

struct MemoryGraph::State {
    explicit State(const QString& path, const QString& projectDirectory) {
        if (path.isEmpty()) {
            return;
        }
        // No shape is asked of the tables: the file is the memory store's, which
        // judges it; a table of edges of another shape only reads as no edges.
        file.emplace(MemoryDatabaseFile::options(
            path, projectDirectory, {},
            [](SqliteDatabase& db) {
                // The table comes before its indexes, which cannot be created without it.
                db.execute(kSchema);
                for (const char* index : kIndexes) {
                    db.execute(index);
                }
            },
            QStringLiteral("MemoryGraph failed to open DB at %1")));
    }

    // None without a project.
    std::optional<SqliteStoreFile> file;
    // Borrowed from `file`, not owned; null until open() has run, and always without a project.
    SqliteDatabase* db = nullptr;

    void open() {
        // Looked at again each time: a file that went while open is opened anew.
        db = file ? file->connection() : nullptr;
    }

    QList<MemoryGraphNode> allNodes() {
        if (!db) {
            return {};
        }
        // With no ORDER BY, SQLite chooses the row order, and with it the order of entities with
        // equal counts.
        auto statement = db->prepare("SELECT from_entity, to_entity FROM memory_edges");
        if (!statement) {
            return {};
        }
        // Counted in the order the entities first appear, which the sort keeps
        // among equal counts.
        QList<QString> entities;
        QHash<QString, int> counts;
        const auto count = [&](const std::optional<QString>& entity) {
            // A null end adds nothing, while the other end of the same edge still counts.
            if (!entity) {
                return;
            }
            auto at = counts.find(*entity);
            if (at == counts.end()) {
                entities.append(*entity);
                at = counts.insert(*entity, 0);
            }
            // Counts ends, not neighbours: edges A to B, A to C and A to A give A 4, B 1 and C 1.
            ++*at;
        };
        while (statement->step() == SQLITE_ROW) {
            count(statement->columnText(0));
            count(statement->columnText(1));
        }
        QList<MemoryGraphNode> nodes;
        for (const QString& entity : entities) {
            nodes.append(MemoryGraphNode{entity, entity, inferEntityType(entity), counts.value(entity)});
        }
        std::stable_sort(nodes.begin(), nodes.end(), [](const MemoryGraphNode& a, const MemoryGraphNode& b) {
            return a.connectionCount > b.connectionCount;
        });
        return nodes;
    }

    int edgeCount() {
        if (!db) {
            return 0;
        }
        auto statement = db->prepare("SELECT COUNT(*) FROM memory_edges");
        // Zero stands for a failed query as well as for an empty table.
        return statement && statement->step() == SQLITE_ROW ? statement->columnInt(0) : 0;
    }
};

std::shared_ptr<MemoryGraph> MemoryGraph::create(QString projectDirectory) {
    // The constructor is private, out of reach of make_shared; the graph must be held by a
    // shared_ptr because onWorker() calls shared_from_this().
    return std::shared_ptr<MemoryGraph>(new MemoryGraph(std::move(projectDirectory)));
}

MemoryGraph::MemoryGraph(QString projectDirectory)
    : projectDirectory_(std::move(projectDirectory)), path_(MemoryDatabaseFile::pathIn(projectDirectory_)),
      state_(new State(path_, projectDirectory_)) {}

// Defined here because unique_ptr needs the complete State to delete it.
MemoryGraph::~MemoryGraph() = default;

QCoro::Task<> MemoryGraph::open() {
    // The bare `this` stays valid because onWorker() passes the worker a shared pointer to the
    // graph along with the work.
    return onWorker([this] { state_->open(); });
}

QCoro::Task<QList<MemoryGraphNode>> MemoryGraph::allNodes() {
    return onWorker([this] {
        state_->open();
        return state_->allNodes();
    });
}

QCoro::Task<int> MemoryGraph::edgeCount() {
    return onWorker([this] {
        state_->open();
        return state_->edgeCount();
    });
}

// The first match wins, so the order of the tests decides: "src/Error.ts" is a file, "Parser.fail"
// a function, "ErrorHandler" an error and "Singleton" a pattern. A slash anywhere makes a file,
// even after "pkg:".
MemoryGraphNode::EntityType MemoryGraph::inferEntityType(const QString& entity) {
    using Type = MemoryGraphNode::EntityType;
    for (const char16_t* marker : {u"/", u".swift", u".ts", u".py"}) {
        if (entity.contains(QStringView(marker))) {
            return Type::file;
        }
    }
    if (entity.startsWith(u"pkg:")) {
        return Type::package;
    }
    const bool capitalized = startsWithUpperCaseLetter(entity);
    if (capitalized && entity.contains(u'.')) {
        return Type::function;
    }
    const QString lowered = entity.toLower();
    if (lowered.contains(u"error") || lowered.contains(u"fail")) {
        return Type::error;
    }
    return capitalized ? Type::pattern : Type::unknown;
}

} // namespace tolva
