#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <memory>

namespace tolva {

// The database file of a tool's "path" argument, resolved like every tool path,
// or the answer for a file that is not there ("Error: database file not found: "
// and the resolved path), so that no tool creates a database by asking for it.
std::expected<QString, QString> existingDatabaseFile(const QString& path, const QString& workingDirectory);

// sqlite_schema and sqlite_tables: the sqlite3 program's own answer for the file,
// the file's path and the statement given to it as two arguments.
class SqliteFileExecutor final : public ToolExecutor {
public:
    enum class Listing {
        // ".schema", or the creating statement of the table named by "table".
        schema,
        // The user tables' names in SQLite's byte order, its internal ones left out.
        tables,
    };
    static constexpr int kTimeoutSeconds = 5;

    SqliteFileExecutor(std::shared_ptr<const ProcessRunner> runner, Listing listing)
        : runner_(std::move(runner)), listing_(listing) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

    // The statement that selects the creating statement of `table`, the name as
    // an SQL string literal.
    static QString tableSchemaStatement(const QString& table);

private:
    std::shared_ptr<const ProcessRunner> runner_;
    Listing listing_;
};

// Serves sqlite_schema and sqlite_tables; gives the names that kept an earlier
// executor.
QStringList registerSqliteFileTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
