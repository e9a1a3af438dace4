#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace tolva {

// What SQLite said when a call failed: its result code and its message.
struct SqliteError {
    int code = SQLITE_ERROR;
    QString message;
};

// One prepared statement, finalized when it goes. Parameters and columns count
// as SQLite counts them: parameters from 1, columns from 0. Views of column
// values are valid until the next step, reset or finalize.
class SqliteStatement {
public:
    SqliteStatement() = default;
    explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}

    // False for the statement of a text that held only blanks or comments.
    explicit operator bool() const { return bool(statement_); }
    sqlite3_stmt* handle() const { return statement_.get(); }

    void bindText(int index, QByteArrayView utf8);
    void bindText(int index, const QString& text) { bindText(index, QByteArrayView(text.toUtf8())); }
    void bindBlob(int index, QByteArrayView bytes);
    void bindDouble(int index, double value) { sqlite3_bind_double(handle(), index, value); }
    void bindInt(int index, int value) { sqlite3_bind_int(handle(), index, value); }
    void bindInt64(int index, qint64 value) { sqlite3_bind_int64(handle(), index, value); }
    void bindNull(int index) { sqlite3_bind_null(handle(), index); }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(handle()); }
    // Back to before the first step; the bindings stay.
    void reset() { sqlite3_reset(handle()); }

    int columnCount() const { return sqlite3_column_count(handle()); }
    int columnType(int column) const { return sqlite3_column_type(handle(), column); }
    const char* columnName(int column) const { return sqlite3_column_name(handle(), column); }
    // None for NULL.
    std::optional<QString> columnText(int column) const;
    // The column's bytes as text (a blob's bytes as they are); empty for NULL.
    QByteArrayView columnBytes(int column) const;
    QByteArrayView columnBlob(int column) const;
    double columnDouble(int column) const { return sqlite3_column_double(handle(), column); }
    int columnInt(int column) const { return sqlite3_column_int(handle(), column); }
    qint64 columnInt64(int column) const { return sqlite3_column_int64(handle(), column); }

    bool isReadOnly() const { return sqlite3_stmt_readonly(handle()) != 0; }

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// One connection to one database file, closed when it goes. Belongs to one
// thread at a time.
class SqliteDatabase {
public:
    // `flags` are sqlite3_open_v2's: SQLITE_OPEN_READONLY, or READWRITE with CREATE
    // to make a missing file.
    static std::expected<SqliteDatabase, SqliteError> open(const QString& path, int flags);
    // The same for a `path` (absolute) opened as it is named: SQLite's own way
    // resolves every link along a path first and then opens what the resolved
    // text names, which would undo a name that reaches a held folder by its
    // descriptor ("/proc/self/fd/N/data.db"). The file itself, its journal and
    // its write-ahead log are opened in that folder, none through a link.
    static std::expected<SqliteDatabase, SqliteError> openAsNamed(const QString& path, int flags);

    sqlite3* handle() const { return database_.get(); }

    // How long a statement waits for another connection's lock before it fails
    // with SQLITE_BUSY.
    void setBusyTimeout(std::chrono::milliseconds timeout);

    // Runs every statement of `sql`, results unread; gives SQLite's result code.
    int execute(const char* sql);
    // Prepares the first statement of `sql`; `rest` gets what follows it. An empty
    // statement is no error: the text held only blanks or comments.
    std::expected<SqliteStatement, SqliteError> prepare(QByteArrayView sql, QByteArrayView* rest = nullptr);

    QString errorMessage() const;
    qint64 lastInsertRowId() const { return sqlite3_last_insert_rowid(handle()); }
    // Rows changed by the last statement that changed any.
    int changes() const { return sqlite3_changes(handle()); }

private:
    struct Closer {
        void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
    };
    explicit SqliteDatabase(sqlite3* database) : database_(database) {}
    static std::expected<SqliteDatabase, SqliteError> openWith(const QString& path, int flags,
                                                               const char* vfs);

    std::unique_ptr<sqlite3, Closer> database_;
};

} // namespace tolva
