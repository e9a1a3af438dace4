#include "core/sqlite_database.h"

#include <QFile>

namespace tolva {

void SqliteStatement::bindText(int index, QByteArrayView utf8) {
    sqlite3_bind_text64(handle(), index, utf8.data() ? utf8.data() : "", sqlite3_uint64(utf8.size()),
                        SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqliteStatement::bindBlob(int index, QByteArrayView bytes) {
    sqlite3_bind_blob64(handle(), index, bytes.data() ? bytes.data() : "", sqlite3_uint64(bytes.size()),
                        SQLITE_TRANSIENT);
}

std::optional<QString> SqliteStatement::columnText(int column) const {
    if (columnType(column) == SQLITE_NULL) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle(), column));
    return QString::fromUtf8(text, sqlite3_column_bytes(handle(), column));
}

QByteArrayView SqliteStatement::columnBytes(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle(), column));
    return text ? QByteArrayView(text, sqlite3_column_bytes(handle(), column)) : QByteArrayView();
}

QByteArrayView SqliteStatement::columnBlob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(handle(), column));
    return data ? QByteArrayView(data, sqlite3_column_bytes(handle(), column)) : QByteArrayView();
}

std::expected<SqliteDatabase, SqliteError> SqliteDatabase::open(const QString& path, int flags) {
    sqlite3* opened = nullptr;
    const int status = sqlite3_open_v2(QFile::encodeName(path).constData(), &opened, flags, nullptr);
    // Closed also when opening failed: SQLite hands out a handle for the message.
    SqliteDatabase database(opened);
    if (status != SQLITE_OK) {
        return std::unexpected(SqliteError{status, opened ? database.errorMessage()
                                                          : QString::fromUtf8(sqlite3_errstr(status))});
    }
    return database;
}

void SqliteDatabase::setBusyTimeout(std::chrono::milliseconds timeout) {
    sqlite3_busy_timeout(handle(), int(timeout.count()));
}

int SqliteDatabase::execute(const char* sql) {
    return sqlite3_exec(handle(), sql, nullptr, nullptr, nullptr);
}

std::expected<SqliteStatement, SqliteError> SqliteDatabase::prepare(QByteArrayView sql,
                                                                    QByteArrayView* rest) {
    sqlite3_stmt* prepared = nullptr;
    const char* tail = nullptr;
    const int status = sqlite3_prepare_v2(handle(), sql.data(), int(sql.size()), &prepared, &tail);
    SqliteStatement statement(prepared);
    if (status != SQLITE_OK) {
        return std::unexpected(SqliteError{status, errorMessage()});
    }
    if (rest) {
        *rest = tail ? QByteArrayView(tail, sql.data() + sql.size()) : QByteArrayView();
    }
    return statement;
}

QString SqliteDatabase::errorMessage() const {
    return QString::fromUtf8(sqlite3_errmsg(handle()));
}

} // namespace tolva
