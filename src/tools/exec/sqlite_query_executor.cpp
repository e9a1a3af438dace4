#include "tools/exec/sqlite_query_executor.h"

#include "core/graphemes.h"
#include "tools/exec/captured_output.h"
#include "tools/exec/output_cut.h"
#include "tools/exec/process_runner.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"
#include "tools/exec/worker_task.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <sqlite3.h>

namespace tolva {

namespace {

struct DatabaseCloser {
    void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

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
constexpr int kBusyTimeoutMilliseconds = 2000;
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
    const bool special = value.contains(',') || value.contains('"') || value.contains('\n') || value.contains('\r');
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
void appendColumn(QByteArray& line, sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return;
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        const QByteArray bytes(data, sqlite3_column_bytes(statement, column));
        line.append("X'" + bytes.toHex().toUpper() + "'");
        return;
    }
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        appendCsvField(line, readableUtf8(QByteArrayView(text, sqlite3_column_bytes(statement, column))));
        return;
    }
    }
}

QString failure(sqlite3* database, int status, const Interruption& interruption) {
    if (status == SQLITE_INTERRUPT) {
        if (interruption.cancellation.isCancelled()) {
            return QStringLiteral("Error: the query was cancelled");
        }
        return QStringLiteral("Error: the query was stopped after %1 seconds")
            .arg(QString::number(interruption.timeout.count() / 1000.0));
    }
    return QStringLiteral("Error: ") + QString::fromUtf8(sqlite3_errmsg(database));
}

// The file is a stranger's: no attached files, no trust in its schema's
// functions, and nothing that writes.
void harden(sqlite3* database, Interruption& interruption) {
    sqlite3_db_config(database, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(database, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(database, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_busy_timeout(database, kBusyTimeoutMilliseconds);
    sqlite3_progress_handler(database, kProgressSteps, &progressCallback, &interruption);
}

QString runQuery(const QString& path, const QByteArray& sql, Interruption interruption) {
    sqlite3* opened = nullptr;
    const int openStatus =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // Closed also when opening failed: SQLite hands out a handle for the message.
    const Database database(opened);
    if (openStatus != SQLITE_OK) {
        const QString reason =
            QString::fromUtf8(database ? sqlite3_errmsg(database.get()) : sqlite3_errstr(openStatus));
        return QStringLiteral("Error: cannot open database %1: %2").arg(path, reason);
    }
    harden(database.get(), interruption);

    CapturedOutput output(kRetainedUnits);
    bool anyResult = false;
    const auto appendLine = [&](const QByteArray& line) {
        if (anyResult) {
            output.append("\n");
        }
        output.append(line);
        anyResult = true;
    };

    const char* next = sql.constData();
    const char* const end = next + sql.size();
    while (next < end) {
        sqlite3_stmt* prepared = nullptr;
        const char* tail = nullptr;
        const int prepareStatus =
            sqlite3_prepare_v2(database.get(), next, static_cast<int>(end - next), &prepared, &tail);
        const Statement statement(prepared);
        if (prepareStatus != SQLITE_OK) {
            return failure(database.get(), prepareStatus, interruption);
        }
        next = tail;
        if (!statement) {
            // Only blanks or a comment were left.
            continue;
        }
        if (!sqlite3_stmt_readonly(statement.get())) {
            return QStringLiteral("Error: only statements that change nothing can run (use SELECT queries); the "
                                  "database is opened read-only");
        }
        const int columns = sqlite3_column_count(statement.get());
        if (columns > 0) {
            QByteArray header;
            for (int column = 0; column < columns; ++column) {
                if (column > 0) {
                    header.append(',');
                }
                appendCsvField(header, readableUtf8(sqlite3_column_name(statement.get(), column)));
            }
            appendLine(header);
        }
        int stepStatus = SQLITE_ROW;
        while ((stepStatus = sqlite3_step(statement.get())) == SQLITE_ROW) {
            QByteArray line;
            for (int column = 0; column < columns; ++column) {
                if (column > 0) {
                    line.append(',');
                }
                appendColumn(line, statement.get(), column);
            }
            appendLine(line);
        }
        if (stepStatus != SQLITE_DONE) {
            return failure(database.get(), stepStatus, interruption);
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
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    // Told apart from a file SQLite cannot open; the read-only open would not
    // create it either.
    if (!QFileInfo::exists(resolved)) {
        co_return QStringLiteral("Error: database file not found: ") + resolved;
    }
    Interruption interruption{context.cancellation, std::chrono::steady_clock::now() + timeout_, timeout_};
    auto work = [resolved, sql = query->toUtf8(), interruption] { return runQuery(resolved, sql, interruption); };
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<QString> answered = runOnWorker(std::move(work));
    co_return co_await answered;
}

} // namespace tolva
