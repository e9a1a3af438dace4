#include "tools/exec/sqlite_query_executor.h"

#include "core/graphemes.h"
#include "core/sqlite_database.h"
#include "tools/exec/captured_output.h"
#include "tools/exec/output_cut.h"
#include "tools/exec/process_runner.h"
#include "tools/exec/sqlite_file_tools.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/worker_task.h"

#include <QByteArray>

namespace tolva {

namespace {

// What ends a query early: the run's cancellation or the time-out. Read by
// SQLite's progress callback on the worker.
struct Interruption {
    CancellationToken cancellation;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::milliseconds timeout;

    bool due() const { return cancellation.isCancelled() || std::chrono::steady_clock::now() >= deadline; }
};

// Virtual-machine steps between two looks at the interruption.
constexpr int kProgressSteps = 1000;
// How long a query waits for a writer of another process to let go of the file.
constexpr std::chrono::milliseconds kBusyTimeout{2000};
// UTF-16 units of answer kept in memory; far more than the cut keeps.
constexpr qsizetype kRetainedUnits = 1 << 20;

int progressCallback(void* context) {
    return static_cast<const Interruption*>(context)->due() ? 1 : 0;
}

// Text that cannot be read as UTF-8 is shown with replacement characters rather
// than making the whole answer unreadable.
QByteArray readableUtf8(QByteArrayView bytes) {
    return bytes.isValidUtf8() ? bytes.toByteArray() : QString::fromUtf8(bytes).toUtf8();
}

void appendCsvField(QByteArray& line, QByteArrayView value) {
    const bool padded = !value.isEmpty() && (value.front() == ' ' || value.front() == '\t' ||
                                             value.back() == ' ' || value.back() == '\t');
    const bool special =
        value.contains(',') || value.contains('"') || value.contains('\n') || value.contains('\r');
    if (!padded && !special) {
        line.append(value);
        return;
    }
    line.append('"');
    line.append(value.toByteArray().replace("\"", "\"\""));
    line.append('"');
}

// NULL is an empty field; a blob is written as an SQL blob literal, as its bytes
// are rarely text.
void appendColumn(QByteArray& line, const SqliteStatement& statement, int column) {
    switch (statement.columnType(column)) {
    case SQLITE_NULL:
        return;
    case SQLITE_BLOB:
        line.append("X'" + statement.columnBlob(column).toByteArray().toHex().toUpper() + "'");
        return;
    default:
        appendCsvField(line, readableUtf8(statement.columnBytes(column)));
        return;
    }
}

QString failure(const SqliteDatabase& database, int status, const Interruption& interruption) {
    if (status == SQLITE_INTERRUPT) {
        if (interruption.cancellation.isCancelled()) {
            return QStringLiteral("Error: the query was cancelled");
        }
        return QStringLiteral("Error: the query was stopped after %1 seconds")
            .arg(QString::number(interruption.timeout.count() / 1000.0));
    }
    return QStringLiteral("Error: ") + database.errorMessage();
}

// The file is a stranger's: no attached files, no trust in its schema's
// functions, and nothing that writes.
void harden(SqliteDatabase& database, Interruption& interruption) {
    sqlite3_db_config(database.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(database.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(database.handle(), SQLITE_LIMIT_ATTACHED, 0);
    database.setBusyTimeout(kBusyTimeout);
    sqlite3_progress_handler(database.handle(), kProgressSteps, &progressCallback, &interruption);
}

QString runQuery(const QString& path, const QByteArray& sql, Interruption interruption) {
    auto opened = SqliteDatabase::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!opened) {
        return QStringLiteral("Error: cannot open database %1: %2").arg(path, opened.error().message);
    }
    SqliteDatabase& database = *opened;
    harden(database, interruption);

    CapturedOutput output(kRetainedUnits);
    bool anyResult = false;
    const auto appendLine = [&](const QByteArray& line) {
        if (anyResult) {
            output.append("\n");
        }
        output.append(line);
        anyResult = true;
    };

    QByteArrayView remaining = sql;
    while (!remaining.isEmpty()) {
        auto prepared = database.prepare(remaining, &remaining);
        if (!prepared) {
            return failure(database, prepared.error().code, interruption);
        }
        SqliteStatement& statement = *prepared;
        if (!statement) {
            // Only blanks or a comment were left.
            continue;
        }
        if (!statement.isReadOnly()) {
            return QStringLiteral(
                "Error: only statements that change nothing can run (use SELECT queries); the "
                "database is opened read-only");
        }
        const int columns = statement.columnCount();
        if (columns > 0) {
            QByteArray header;
            for (int column = 0; column < columns; ++column) {
                if (column > 0) {
                    header.append(',');
                }
                appendCsvField(header, readableUtf8(statement.columnName(column)));
            }
            appendLine(header);
        }
        int stepStatus = SQLITE_ROW;
        while ((stepStatus = statement.step()) == SQLITE_ROW) {
            QByteArray line;
            for (int column = 0; column < columns; ++column) {
                if (column > 0) {
                    line.append(',');
                }
                appendColumn(line, statement, column);
            }
            appendLine(line);
        }
        if (stepStatus != SQLITE_DONE) {
            return failure(database, stepStatus, interruption);
        }
    }
    output.finish();
    return anyResult ? OutputCut::shellCut(output) : QStringLiteral("(no output)");
}

} // namespace

QCoro::Task<QString> SqliteQueryExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const auto path = read.text(u"path");
    const auto query = read.text(u"query");
    if (!path || !query) {
        co_return QStringLiteral("Error: missing path or query");
    }
    // Told apart from a file SQLite cannot open; the read-only open would not
    // create it either.
    const std::expected<QString, QString> database = existingDatabaseFile(*path, context.workingDirectory);
    if (!database) {
        co_return database.error();
    }
    const QString& resolved = *database;
    Interruption interruption{context.cancellation, std::chrono::steady_clock::now() + timeout_, timeout_};
    auto work = [resolved, sql = query->toUtf8(), interruption] {
        return runQuery(resolved, sql, interruption);
    };
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<QString> answered = runOnWorker(std::move(work));
    co_return co_await answered;
}

} // namespace tolva
