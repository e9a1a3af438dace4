#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <chrono>

namespace tolva {

// sqlite_schema and sqlite_tables: what the sqlite3 program prints for the file
// (its .schema, the creating statement of one table, the user tables' names),
// read here from the file the call's judgement holds (JudgedDatabase), opened
// read-only on a worker. A file that is not there is never created.
class SqliteFileExecutor final : public ToolExecutor {
public:
    enum class Listing {
        // ".schema", or the creating statement of the table named by "table".
        schema,
        // The user tables' names in SQLite's byte order, its internal ones left out.
        tables,
    };
    static constexpr std::chrono::milliseconds kTimeout{5000};

    explicit SqliteFileExecutor(Listing listing) : listing_(listing) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    Listing listing_;
};

// Serves sqlite_schema and sqlite_tables; gives the names that kept an earlier
// executor.
QStringList registerSqliteFileTools(ToolRoutingTable& table);

} // namespace tolva
