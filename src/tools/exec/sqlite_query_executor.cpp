/*
 * Runs the statements of one SQL text against a database file and gives their results as CSV
 * lines. execute checks the arguments, finds the file and passes both to a worker, where runQuery
 * opens the database and prepares, checks and steps one statement after another. The lines of all
 * statements go into one output in order. The first statement that fails or could write ends the
 * run, and its message replaces the lines gathered so far.
 */
#include "tools/exec/sqlite_query_executor.h"

#include "core/graphemes.h"
#include "core/sqlite_database.h"
#include "tools/exec/captured_output.h"
#include "tools/exec/judged_database.h"
#include "tools/exec/output_cut.h"
#include "tools/exec/process_runner.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/worker_task.h"

#include <QByteArray>

namespace tolva {

namespace {

// Text that cannot be read as UTF-8 is shown with replacement characters rather
// than making the whole answer unreadable.
QByteArray readableUtf8(QByteArrayView bytes) {
    return bytes.isValidUtf8() ? bytes.toByteArray() : QString::fromUtf8(bytes).toUtf8();
}

void appendCsvField(QByteArray& line, QByteArrayView value) {
    // front and back need at least one byte, hence the test for empty first. Blanks at either end
    // are quoted because some CSV readers trim them.
    const bool padded = !value.isEmpty() && (value.front() == ' ' || value.front() == '\t' ||
                                             value.back() == ' ' || value.back() == '\t');
    const bool special =
        value.contains(',') || value.contains('"') || value.contains('\n') || value.contains('\r');
    if (!padded && !special) {
        line.append(value);
        return;
    }
    line.append('"');
    // A quote inside the field is doubled, so 5" becomes "5""" with the outer quotes.
    line.append(value.toByteArray().replace("\"", "\"\""));
    line.append('"');
}

// NULL is an empty field; a blob is written as an SQL blob literal, as its bytes
// are rarely text.
void appendColumn(QByteArray& line, const SqliteStatement& statement, int column) {
    // The type is asked before the value is read, since SQLite leaves it undefined once a value
    // has been converted.
    switch (statement.columnType(column)) {
    case SQLITE_NULL:
        return;
    case SQLITE_BLOB:
        // The bytes 01 and AB become X'01AB', which holds nothing that CSV would need to quote.
        line.append("X'" + statement.columnBlob(column).toByteArray().toHex().toUpper() + "'");
        return;
    default:
        appendCsvField(line, readableUtf8(statement.columnBytes(column)));
        return;
    }
}

QString runQuery(const JudgedDatabase& file, const QByteArray& sql, const SqliteInterruption& interruption) {
    std::expected<SqliteDatabase, QString> opened = file.open(interruption);
    if (!opened) {
        return opened.error();
    }
    SqliteDatabase& database = *opened;

    CapturedOutput output(JudgedDatabase::kAnswerUnits);
    bool anyResult = false;
    // The line break goes before each line but the first, so the answer does not end in one. A
    // header counts as a line as well.
    const auto appendLine = [&](const QByteArray& line) {
        if (anyResult) {
            output.append("\n");
        }
        output.append(line);
        anyResult = true;
    };

    QByteArrayView remaining = sql;
    while (!remaining.isEmpty()) {
        // Takes one statement and leaves the rest in `remaining`, which is what ends the loop:
        // "SELECT 1; SELECT 2" takes two rounds.
        auto prepared = database.prepare(remaining, &remaining);
        if (!prepared) {
            return JudgedDatabase::failure(database, prepared.error().code, interruption);
        }
        SqliteStatement& statement = *prepared;
        if (!statement) {
            // Only blanks or a comment were left.
            continue;
        }
        // Must come before the first step, as stepping is what would carry out the change.
        // Statements ahead of this one have already run.
        if (!statement.isReadOnly()) {
            return QStringLiteral(
                "Error: only statements that change nothing can run (use SELECT queries); the "
                "database is opened read-only");
        }
        const int columns = statement.columnCount();
        // Written before any row is fetched, so a query that finds nothing still shows its column
        // names.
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
        // Only SQLITE_DONE means that all rows were delivered; rows fetched before another status
        // are not shown as if complete.
        if (stepStatus != SQLITE_DONE) {
            return JudgedDatabase::failure(database, stepStatus, interruption);
        }
    }
    output.finish();
    // "(no output)" is left for SQL that is empty, holds only comments, or has only statements
    // without columns.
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
    std::expected<JudgedDatabase, QString> database = JudgedDatabase::find(*path, context);
    if (!database) {
        co_return database.error();
    }
    // The closure owns the file and the SQL bytes, so the worker does not depend on locals of this
    // coroutine. `database` is moved from here and must not be used afterwards.
    auto work = [file = *std::move(database), sql = query->toUtf8(),
                 interruption = SqliteInterruption::after(timeout_, context.cancellation)] {
        return runQuery(file, sql, interruption);
    };
    QCoro::Task<QString> answered = runOnWorker(std::move(work));
    co_return co_await answered;
}

} // namespace tolva
