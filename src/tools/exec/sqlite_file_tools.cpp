#include "tools/exec/sqlite_file_tools.h"

#include "tools/exec/captured_output.h"
#include "tools/exec/judged_database.h"
#include "tools/exec/output_cut.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/worker_task.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <cctype>

namespace tolva {

namespace {

// One value a row of the program's list mode shows: NULL as nothing.
QByteArray shown(const SqliteStatement& statement, int column) {
    return statement.columnBytes(column).toByteArray();
}

// Whether sqlite3 quotes `name` where it names a table or a column: it is no
// plain identifier, or it is a keyword.
bool needsQuotes(QByteArrayView name) {
    if (name.isEmpty() || (!std::isalpha(static_cast<unsigned char>(name.front())) && name.front() != '_')) {
        return true;
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            return true;
        }
    }
    return sqlite3_keyword_check(name.data(), int(name.size())) != 0;
}

void appendName(QByteArray& text, QByteArrayView name) {
    if (!needsQuotes(name)) {
        text.append(name);
        return;
    }
    text.append('"');
    text.append(name.toByteArray().replace("\"", "\"\""));
    text.append('"');
}

// The comment sqlite3 puts after a view's statement: its name and its
// columns, "v(a,b)"; nothing where they cannot be read.
QByteArray columnsComment(SqliteDatabase& database, QByteArrayView name) {
    std::expected<SqliteStatement, SqliteError> pragma =
        database.prepare("PRAGMA \"main\".table_info='" + name.toByteArray().replace("'", "''") + "'");
    if (!pragma || !*pragma) {
        return {};
    }
    QByteArray comment;
    appendName(comment, name);
    const char* between = "(";
    int columns = 0;
    while (pragma->step() == SQLITE_ROW) {
        comment.append(between);
        between = ",";
        appendName(comment, pragma->columnBytes(1));
        ++columns;
    }
    if (columns == 0) {
        return {};
    }
    return comment + ')';
}

// One statement of the schema as sqlite3's .schema prints it: ended by ";",
// which a comment at its end must not swallow, and a table whose name starts
// with a quote made "IF NOT EXISTS".
QByteArray schemaLine(QByteArray statement) {
    if (statement.contains("/*") || statement.contains("--")) {
        for (const char* ending : {"", "*/", "\n"}) {
            const QByteArray closed = statement + ending + ';';
            if (sqlite3_complete(closed.constData())) {
                statement = closed.chopped(1);
                break;
            }
        }
    }
    if (statement.startsWith("CREATE TABLE '") || statement.startsWith("CREATE TABLE \"")) {
        statement = "CREATE TABLE IF NOT EXISTS " + statement.mid(13);
    }
    return statement + ";\n";
}

// What sqlite3's .schema prints: every stored statement in the order the
// schema table holds them, a view's and a virtual table's followed by a comment
// naming its columns.
std::expected<QByteArray, int> wholeSchema(SqliteDatabase& database) {
    std::expected<SqliteStatement, SqliteError> rows = database.prepare(
        "SELECT sql, type, name FROM main.sqlite_schema WHERE sql IS NOT NULL ORDER BY rowid");
    if (!rows) {
        return std::unexpected(rows.error().code);
    }
    QByteArray text;
    int status = SQLITE_ROW;
    while ((status = rows->step()) == SQLITE_ROW) {
        QByteArray statement = shown(*rows, 0);
        const bool described =
            statement.startsWith("CREATE VIEW ") || statement.startsWith("CREATE VIRTUAL TABLE ");
        if (described) {
            if (const QByteArray comment = columnsComment(database, rows->columnBytes(2));
                !comment.isEmpty()) {
                statement += "\n/* " + comment + " */";
            }
        }
        text += schemaLine(std::move(statement));
    }
    if (status != SQLITE_DONE) {
        return std::unexpected(status);
    }
    return text;
}

// The first column of every row `sql` selects, a line each.
std::expected<QByteArray, int> listed(SqliteDatabase& database, const QByteArray& sql,
                                      const std::optional<QString>& bound) {
    std::expected<SqliteStatement, SqliteError> rows = database.prepare(sql);
    if (!rows) {
        return std::unexpected(rows.error().code);
    }
    if (bound) {
        const QByteArray utf8 = bound->toUtf8();
        rows->bindText(1, QByteArrayView(utf8));
    }
    QByteArray text;
    int status = SQLITE_ROW;
    while ((status = rows->step()) == SQLITE_ROW) {
        text += shown(*rows, 0) + '\n';
    }
    if (status != SQLITE_DONE) {
        return std::unexpected(status);
    }
    return text;
}

QString answer(const JudgedDatabase& file, SqliteFileExecutor::Listing listing,
               const std::optional<QString>& table, const SqliteInterruption& interruption) {
    std::expected<SqliteDatabase, QString> opened = file.open(interruption);
    if (!opened) {
        return opened.error();
    }
    using Listing = SqliteFileExecutor::Listing;
    const std::expected<QByteArray, int> text =
        listing == Listing::tables ? listed(*opened,
                                            "SELECT name FROM sqlite_master WHERE type='table' AND name NOT "
                                            "LIKE 'sqlite_%' ORDER BY name",
                                            std::nullopt)
        : table ? listed(*opened, "SELECT sql FROM sqlite_master WHERE type='table' AND name=?1", table)
                : wholeSchema(*opened);
    if (!text) {
        return JudgedDatabase::failure(*opened, text.error(), interruption);
    }
    if (text->isEmpty()) {
        return QStringLiteral("(no output, exit code: 0)");
    }
    CapturedOutput output(JudgedDatabase::kAnswerUnits);
    output.append(*text);
    output.finish();
    return OutputCut::shellCut(output);
}

} // namespace

QCoro::Task<QString> SqliteFileExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> path = read.text(u"path");
    if (!path) {
        co_return QStringLiteral("Error: missing path");
    }
    std::expected<JudgedDatabase, QString> database = JudgedDatabase::find(*path, context);
    if (!database) {
        co_return database.error();
    }
    std::optional<QString> table = read.text(u"table");
    if (listing_ == Listing::tables || (table && table->isEmpty())) {
        table.reset();
    }
    auto work = [file = *std::move(database), listing = listing_, table = std::move(table),
                 interruption = SqliteInterruption::after(kTimeout, context.cancellation)] {
        return answer(file, listing, table, interruption);
    };
    QCoro::Task<QString> answered = runOnWorker(std::move(work));
    co_return co_await answered;
}

QStringList registerSqliteFileTools(ToolRoutingTable& table) {
    using Listing = SqliteFileExecutor::Listing;
    return table.addAll({
        {QStringLiteral("sqlite_schema"), std::make_shared<SqliteFileExecutor>(Listing::schema)},
        {QStringLiteral("sqlite_tables"), std::make_shared<SqliteFileExecutor>(Listing::tables)},
    });
}

} // namespace tolva
