#pragma once

#include "brain/advanced_memory_entry.h"
#include "core/sqlite_store_file.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>

namespace tolva {

// How every connection to a memory.sqlite is opened: the memory store's and the
// graph's, which share the project file.
namespace MemoryDatabaseFile {

// How long a statement waits for the other connection's lock. Table creation on
// one connection and writes on the other would otherwise fail on each other.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// How much of the file is read through a map rather than copied page by page
// through system calls: by the look at the whole file when it is opened, and by
// searches, which read columns, codes and vectors of many slots.
inline constexpr qint64 kMapBytes = qint64(1) << 30;

// <directory>/.tolva/memory.sqlite, a trailing separator of the folder not
// doubled; empty for the empty folder.
QString pathIn(const QString& directory);

// The file as one connection of the store or the graph opens it: made when
// missing, its .tolva folder with it but never `followedFolder` (the project);
// a file that is not a sound memory database for `tables` is moved aside with its
// journals and a fresh one made in its place (SqliteStoreFile). `setUp` runs on
// every new connection.
SqliteStoreFile::Options options(const QString& path, const QString& followedFolder,
                                 QList<SqliteTableShape> tables, std::function<void(SqliteDatabase&)> setUp,
                                 QString openFailureMessage);

} // namespace MemoryDatabaseFile

// A row of the memories table decoded, with what a write by id must match.
struct StoredMemoryRow {
    qint64 rowId = 0;
    // The id column holds the canonical text of entry.id: the rows that a delete,
    // an update or an access record by that id reaches.
    bool canonicalId = false;
    AdvancedMemoryEntry entry;
};

// The one connection to one memory.sqlite file and every statement on its table
// `memories`. No locking of its own: its owner calls it from one thread at a
// time. A file that did not open leaves every operation a no-op that reads as
// empty. Each operation first looks at the path: a file removed or replaced
// while open is opened anew (with its table), and inside a project folder that
// is gone there is no file, so an insert fails.
class SQLiteMemoryDB {
public:
    // Opens the file (WAL journal, synchronous NORMAL) and makes the table on each
    // connection. `followedFolder`: the project folder the file is kept in, which
    // is never made.
    explicit SQLiteMemoryDB(QString path, QString followedFolder = {});
    SQLiteMemoryDB(const SQLiteMemoryDB&) = delete;
    SQLiteMemoryDB& operator=(const SQLiteMemoryDB&) = delete;

    const QString& path() const { return file_.path(); }
    bool isOpen() const { return file_.isOpen(); }
    // Whether there is a connection to the file now at the path, a new one made
    // when the old one's file is gone.
    bool connect() { return file_.connection() != nullptr; }
    // Changes with every new connection: rows read before belong to another file.
    quint64 generation() const { return file_.generation(); }
    // Why there is no connection; none while there is one.
    const std::optional<QString>& problem() const { return file_.problem(); }

    void createTablesIfNeeded();
    // Inserts the entry, replacing a row of the same id in all columns; false when
    // nothing was stored.
    bool insert(const AdvancedMemoryEntry& entry);
    // Every row that decodes, newest first.
    QList<AdvancedMemoryEntry> fetchAll();
    void deleteEntry(const QUuid& id);
    void updateImportance(const QUuid& id, MemoryImportance importance);
    // Every row, those that do not decode included.
    int count();
    // Deletes the oldest rows so that at most `keep` remain, pinned ones spared
    // when `preservePinned`, which can leave more than `keep`.
    void pruneOldest(int keep, bool preservePinned);
    // One more access, last at `time` (seconds since 1970).
    void recordAccess(const QUuid& id, double time);

    // fetchAll() with each row's rowid and id form, in the same order.
    QList<StoredMemoryRow> fetchRows();
    // The rowid of every row.
    QSet<qint64> rowIds();
    // The rowid the last successful insert gave its row.
    qint64 lastInsertRowId() const {
        const SqliteDatabase* db = file_.current();
        return db ? db->lastInsertRowId() : 0;
    }
    // Whether a row with exactly this id text is stored.
    bool contains(const QUuid& id);
    // Changes whenever another connection commits to the file; none without one.
    std::optional<qint64> dataVersion();
    // Runs `work` in one transaction, so a run of writes commits once.
    void inTransaction(const std::function<void()>& work);

    // The entry as the table gives it back once written: what a read after an
    // insert would decode.
    static AdvancedMemoryEntry asStored(const AdvancedMemoryEntry& entry);
    // The stored forms of the JSON columns; an empty text for a vector means NULL.
    static QByteArray encodeTags(const QStringList& tags);
    static QByteArray encodeVector(const std::optional<QList<float>>& vector);
    static std::optional<QList<float>> decodeVector(QByteArrayView bytes);

    // Decodes the row the statement stands on, its columns from `first` on in
    // the order of the table: what fetchAll() keeps of a row.
    static std::optional<AdvancedMemoryEntry> readEntry(const SqliteStatement& statement, int first = 0);

private:
    std::optional<SqliteStatement> prepare(const char* sql);

    SqliteStoreFile file_;
};

} // namespace tolva
