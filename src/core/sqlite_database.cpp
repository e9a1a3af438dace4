/*
 * Wraps SQLite's C interface in owning handles: both ways of opening meet in openWith, and prepare
 * hands out statements that are bound, stepped and then read by column. Failures to open or
 * prepare come back as SqliteError, while execute gives the bare result code. The one piece of
 * shared state is a file access layer registered with SQLite for the whole process on the first
 * openAsNamed.
 */
#include "core/sqlite_database.h"

#include <QFile>
#include <cstring>

namespace tolva {

// A null pointer would bind NULL, so a view without data is bound as the empty text instead.
// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, which the QString overload relies
// on: its UTF-8 temporary is gone right after.
void SqliteStatement::bindText(int index, QByteArrayView utf8) {
    sqlite3_bind_text64(handle(), index, utf8.data() ? utf8.data() : "", sqlite3_uint64(utf8.size()),
                        SQLITE_TRANSIENT, SQLITE_UTF8);
}

// As with text, a view without data becomes a blob of length zero; NULL has to be bound with
// bindNull.
void SqliteStatement::bindBlob(int index, QByteArrayView bytes) {
    sqlite3_bind_blob64(handle(), index, bytes.data() ? bytes.data() : "", sqlite3_uint64(bytes.size()),
                        SQLITE_TRANSIENT);
}

std::optional<QString> SqliteStatement::columnText(int column) const {
    // The type is asked before the text is fetched, because fetching may convert the value and
    // leave its type undefined.
    if (columnType(column) == SQLITE_NULL) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle(), column));
    // The length is read after the text, so it counts the bytes of the UTF-8 form, and zero bytes
    // inside the value are kept.
    return QString::fromUtf8(text, sqlite3_column_bytes(handle(), column));
}

// Numbers arrive as their text: an integer 42 gives the two bytes "42".
QByteArrayView SqliteStatement::columnBytes(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle(), column));
    return text ? QByteArrayView(text, sqlite3_column_bytes(handle(), column)) : QByteArrayView();
}

// SQLite returns a null pointer for a blob of length zero as well, so that and NULL look alike
// here; columnType tells them apart.
QByteArrayView SqliteStatement::columnBlob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(handle(), column));
    return data ? QByteArrayView(data, sqlite3_column_bytes(handle(), column)) : QByteArrayView();
}

namespace {

// The whole name of a file as SQLite keeps it: the name as given, absolute.
int fullPathnameAsNamed(sqlite3_vfs* /*vfs*/, const char* name, int size, char* out) {
    const std::size_t length = std::strlen(name);
    // The extra byte is the terminating zero: "/a/data.db" has 10 bytes and needs a `size` of at
    // least 11. A relative name is refused, not completed from the working directory.
    if (name[0] != '/' || length + 1 > std::size_t(size)) {
        return SQLITE_CANTOPEN;
    }
    std::memcpy(out, name, length + 1);
    return SQLITE_OK;
}

// The system's own file access with names taken as they are. Registered once,
// and never changed after: every connection opened by name uses it.
const char* asNamedVfs() {
    static const char* const name = [] {
        // Static because SQLite keeps the pointer after registration. Copying the "unix" layer
        // keeps all its other functions, so only the handling of names differs.
        static sqlite3_vfs vfs = *sqlite3_vfs_find("unix");
        vfs.zName = "tolva-as-named";
        vfs.xFullPathname = &fullPathnameAsNamed;
        vfs.pNext = nullptr;
        // The 0 leaves the default layer as it was, so open(), which passes no name, is
        // unaffected.
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}

} // namespace

std::expected<SqliteDatabase, SqliteError> SqliteDatabase::openAsNamed(const QString& path, int flags) {
    return openWith(path, flags, asNamedVfs());
}

std::expected<SqliteDatabase, SqliteError> SqliteDatabase::open(const QString& path, int flags) {
    return openWith(path, flags, nullptr);
}

std::expected<SqliteDatabase, SqliteError> SqliteDatabase::openWith(const QString& path, int flags,
                                                                    const char* vfs) {
    sqlite3* opened = nullptr;
    const int status = sqlite3_open_v2(QFile::encodeName(path).constData(), &opened, flags, vfs);
    // Closed also when opening failed: SQLite hands out a handle for the message.
    SqliteDatabase database(opened);
    if (status != SQLITE_OK) {
        // The message is copied out while `database` still holds the handle. Without a handle,
        // only the general text for the code is available.
        return std::unexpected(SqliteError{status, opened ? database.errorMessage()
                                                          : QString::fromUtf8(sqlite3_errstr(status))});
    }
    return database;
}

void SqliteDatabase::setBusyTimeout(std::chrono::milliseconds timeout) {
    // Zero or less removes the wait, and a locked database then answers SQLITE_BUSY at once.
    sqlite3_busy_timeout(handle(), int(timeout.count()));
}

// Stops at the first statement that fails; those before it keep their effect unless a transaction
// encloses them.
int SqliteDatabase::execute(const char* sql) {
    return sqlite3_exec(handle(), sql, nullptr, nullptr, nullptr);
}

// `rest` is a view into the caller's own text and lives only as long as that: "SELECT 1; SELECT 2"
// leaves " SELECT 2", ready for the next call. On an error it is not touched.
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

// Describes the most recent call on this connection, so it must be read before another call
// replaces it.
QString SqliteDatabase::errorMessage() const {
    return QString::fromUtf8(sqlite3_errmsg(handle()));
}

} // namespace tolva
