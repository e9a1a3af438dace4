#pragma once

#include "core/cancellation_token.h"
#include "core/sqlite_database.h"
#include "os/held_folder.h"
#include "tools/tool_context.h"

#include <QString>
#include <chrono>
#include <expected>
#include <memory>

namespace tolva {

// What ends a read of a database early: the run's cancellation or the
// time-out. Read by SQLite's progress callback on the worker.
struct SqliteInterruption {
    CancellationToken cancellation;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::milliseconds timeout;

    static SqliteInterruption after(std::chrono::milliseconds timeout, CancellationToken cancellation) {
        return {std::move(cancellation), std::chrono::steady_clock::now() + timeout, timeout};
    }
    bool due() const { return cancellation.isCancelled() || std::chrono::steady_clock::now() >= deadline; }
};

// The database file a tool's "path" names, where the call's judgement holds
// it: its folder held open, and the file (with its journal and write-ahead log)
// reached in that folder through no link, whatever the path leads to by then.
// Copies share the held folder; any thread.
class JudgedDatabase {
public:
    // UTF-16 units of an answer read from a database kept in memory; far more
    // than the answers' cut keeps.
    static constexpr qsizetype kAnswerUnits = 1 << 20;

    // The file at `path` (a tool's argument, resolved like every tool path), or
    // the answer for one that is not there ("Error: database file not found: "
    // and the resolved path): no tool creates a database by asking for it.
    static std::expected<JudgedDatabase, QString> find(const QString& path, const ToolContext& context);

    // As the call's path resolved, for the answers.
    const QString& path() const { return path_; }

    // The file opened read-only for a stranger's database: no attached files, no
    // trust in its schema's functions, nothing that writes, a short wait for a
    // writer's lock, and `interruption` looked at while statements run (it must
    // outlive the connection). The error text names the file.
    std::expected<SqliteDatabase, QString> open(const SqliteInterruption& interruption) const;

    // The answer for a statement that ended with `status`.
    static QString failure(const SqliteDatabase& database, int status,
                           const SqliteInterruption& interruption);

private:
    JudgedDatabase(QString path, std::shared_ptr<const HeldFolder> folder, QString name)
        : path_(std::move(path)), folder_(std::move(folder)), name_(std::move(name)) {}

    QString path_;
    std::shared_ptr<const HeldFolder> folder_;
    // The file's name in its folder.
    QString name_;
};

} // namespace tolva
