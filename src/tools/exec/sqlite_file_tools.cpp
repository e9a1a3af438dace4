#include "tools/exec/sqlite_file_tools.h"

#include "tools/exec/program_script.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QFileInfo>

namespace tolva {

std::expected<QString, QString> existingDatabaseFile(const QString& path, const QString& workingDirectory) {
    const QString resolved = ToolPaths::resolvePath(path, workingDirectory);
    if (!QFileInfo::exists(resolved)) {
        return std::unexpected(QStringLiteral("Error: database file not found: ") + resolved);
    }
    return resolved;
}

QString SqliteFileExecutor::tableSchemaStatement(const QString& table) {
    QString literal = table;
    literal.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name='%1'").arg(literal);
}

QCoro::Task<QString> SqliteFileExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> path = read.text(u"path");
    if (!path) {
        co_return QStringLiteral("Error: missing path");
    }
    const std::expected<QString, QString> database = existingDatabaseFile(*path, context.workingDirectory);
    if (!database) {
        co_return database.error();
    }
    QString statement;
    if (listing_ == Listing::tables) {
        statement = QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    } else if (const std::optional<QString> table = read.text(u"table"); table && !table->isEmpty()) {
        statement = tableSchemaStatement(*table);
    } else {
        statement = QStringLiteral(".schema");
    }
    const std::expected<QStringList, QString> program = ProgramScript::locate({QStringLiteral("sqlite3")});
    if (!program) {
        co_return program.error();
    }
    // The resolved path is absolute, so sqlite3 never takes it for an option.
    QCoro::Task<QString> running =
        ProgramScript::runProgram(*runner_, program->first(), {*database, statement}, std::nullopt,
                                  kTimeoutSeconds, context.cancellation);
    co_return co_await running;
}

QStringList registerSqliteFileTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    using Listing = SqliteFileExecutor::Listing;
    return table.addAll({
        {QStringLiteral("sqlite_schema"), std::make_shared<SqliteFileExecutor>(runner, Listing::schema)},
        {QStringLiteral("sqlite_tables"), std::make_shared<SqliteFileExecutor>(runner, Listing::tables)},
    });
}

} // namespace tolva
