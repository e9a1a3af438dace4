/*
 * Keeps memory entries as rows of one SQLite table and turns them back into entries. Methods ask
 * file_ for a connection each time they run, mostly through prepare(), and without one they do
 * nothing or return an empty answer. Tags are stored as a JSON array in text and vectors as a JSON
 * array in a blob; insert() writes this form, readEntry() reads it, and asStored() works out the
 * same round trip without the database. The column order is shared by the SQL texts, insert() and
 * readEntry(), so they have to change together.
 */
#include "brain/sqlite_memory_db.h"

#include "core/uuid_text.h"
#include "os/tolva_logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace tolva {

namespace {

// A table that is already there is left as it is, so a column added here does not reach existing
// files by itself. Only conversation_id and vector may be null.
const char* const kSchema = "    CREATE TABLE IF NOT EXISTS memories (\n"
                            "        id TEXT PRIMARY KEY,\n"
                            "        tier TEXT NOT NULL,\n"
                            "        timestamp REAL NOT NULL,\n"
                            "        content TEXT NOT NULL,\n"
                            "        tags TEXT NOT NULL DEFAULT '[]',\n"
                            "        importance INTEGER NOT NULL DEFAULT 1,\n"
                            "        access_count INTEGER NOT NULL DEFAULT 0,\n"
                            "        last_accessed REAL NOT NULL,\n"
                            "        conversation_id TEXT,\n"
                            "        vector BLOB\n"
                            "    )";
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_memories_tier ON memories(tier)",
    "CREATE INDEX IF NOT EXISTS idx_memories_timestamp ON memories(timestamp)",
    "CREATE INDEX IF NOT EXISTS idx_memories_importance ON memories(importance)",
};
// A row with the same id is deleted and written anew, so it may come back under another rowid. The
// placeholders are numbered from 1 in the order of the column list.
const char* const kInsert = "    INSERT OR REPLACE INTO memories\n"
                            "    (id, tier, timestamp, content, tags, importance, access_count, "
                            "last_accessed, conversation_id, vector)\n"
                            "    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// readEntry() reads these columns by position, from 0 for id to 9 for vector.
const char* const kFetchAll =
    "SELECT id, tier, timestamp, content, tags, importance, access_count, last_accessed, "
    "conversation_id, vector FROM memories ORDER BY timestamp DESC";
// The same rows in the same order, each with its rowid in front.
const char* const kFetchRows = "SELECT rowid, id, tier, timestamp, content, tags, importance, access_count, "
                               "last_accessed, conversation_id, vector FROM memories ORDER BY timestamp DESC";

// A JSON number as the grammar has it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
// Gives the end of the number, or null when none starts at `p`.
const char* scanJsonNumber(const char* p, const char* end) {
    // Gives the end of a run of digits, or null for an empty run, which makes the number invalid
    // wherever digits are required.
    const auto digits = [&](const char* q) {
        const char* start = q;
        while (q < end && *q >= '0' && *q <= '9') {
            ++q;
        }
        return q == start ? nullptr : q;
    };
    if (p < end && *p == '-') {
        ++p;
    }
    // A leading zero stands alone. In "012" the number ends after the 0, and decodeVector() then
    // fails on the 1, where it wants a comma or a bracket.
    if (p < end && *p == '0') {
        ++p;
    } else if (!(p = digits(p))) {
        return nullptr;
    }
    // A point needs a digit after it, so "1." gives null, not the end of "1".
    if (p < end && *p == '.' && !(p = digits(p + 1))) {
        return nullptr;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) {
            ++p;
        }
        if (!(p = digits(p))) {
            return nullptr;
        }
    }
    return p;
}

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The number as a decimal text that reads back as the same float: the shortest
// float form when a double reading of it rounds back, else the double's.
void appendNumber(QByteArray& out, float value) {
    // decodeVector() reads a double and narrows it, and rounding twice can end on a neighbouring
    // float; hence the check by the same route. 0.1f is written as "0.1", which comes back as the
    // same float. The buffer has room to spare, as the shortest form of a double takes at most 24
    // characters.
    char buffer[32];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double reread = 0;
    std::from_chars(buffer, written.ptr, reread);
    // The sign is compared as well because -0.0 equals 0.0, and a lost minus would go unnoticed.
    if (float(reread) != value || std::signbit(float(reread)) != std::signbit(value)) {
        written = std::to_chars(buffer, buffer + sizeof buffer, double(value));
    }
    out.append(buffer, written.ptr - buffer);
}

} // namespace

namespace MemoryDatabaseFile {

// An empty directory gives an empty path, not one at the root. "/home/me//" gives
// "/home/me/.tolva/memory.sqlite".
QString pathIn(const QString& directory) {
    if (directory.isEmpty()) {
        return {};
    }
    QString folder = directory;
    // The last character is never removed, so "/" stays the root and gets no second slash below.
    while (folder.size() > 1 && folder.endsWith(u'/')) {
        folder.chop(1);
    }
    return folder + (folder.endsWith(u'/') ? QStringLiteral(".tolva/memory.sqlite")
                                           : QStringLiteral("/.tolva/memory.sqlite"));
}

SqliteStoreFile::Options options(const QString& path, const QString& followedFolder,
                                 QList<SqliteTableShape> tables, std::function<void(SqliteDatabase&)> setUp,
                                 QString openFailureMessage) {
    // With SQLITE_OPEN_NOMUTEX SQLite does not lock the connection itself, so two threads must not
    // use it at the same time.
    return SqliteStoreFile::Options{
        .path = path,
        .followedFolder = followedFolder,
        .tables = std::move(tables),
        .category = &TolvaLogger::persistence,
        .openFlags = SQLITE_OPEN_NOMUTEX,
        .busyTimeout = kBusyTimeout,
        .checkMapBytes = kMapBytes,
        .setUp = std::move(setUp),
        .openFailureMessage = std::move(openFailureMessage),
    };
}

} // namespace MemoryDatabaseFile

namespace {

// The table comes first, as the indexes name it. Each statement does nothing when its object
// exists, so this can run on every new connection.
void createMemoriesTable(SqliteDatabase& db) {
    db.execute(kSchema);
    for (const char* index : kIndexes) {
        db.execute(index);
    }
}

} // namespace

// Opens the file at once but drops the result, as each method asks for the connection again. The
// column names listed here repeat those of kSchema and have to be kept in step with it.
SQLiteMemoryDB::SQLiteMemoryDB(QString path, QString followedFolder)
    : file_(MemoryDatabaseFile::options(
          path, followedFolder,
          {{"memories",
            {"id", "tier", "timestamp", "content", "tags", "importance", "access_count", "last_accessed",
             "conversation_id", "vector"}}},
          [](SqliteDatabase& db) {
              // In WAL mode readers go on while another connection writes.
              db.execute("PRAGMA journal_mode=WAL");
              // Together with WAL this skips the sync at each commit: a power cut may cost the
              // last commits but does not corrupt the database.
              db.execute("PRAGMA synchronous=NORMAL");
              // A connection made again for a file that went while open has no
              // owner to make its table.
              createMemoriesTable(db);
          },
          QStringLiteral("Failed to open memory DB at %1"))) {
    (void)file_.connection();
}

// None both when there is no connection and when the SQL does not compile; in the second case
// file_ is told the error code. Callers treat the two alike.
std::optional<SqliteStatement> SQLiteMemoryDB::prepare(const char* sql) {
    SqliteDatabase* db = file_.connection();
    if (!db) {
        return std::nullopt;
    }
    auto statement = db->prepare(sql);
    if (!statement) {
        file_.failed(statement.error().code);
        return std::nullopt;
    }
    return std::move(*statement);
}

void SQLiteMemoryDB::createTablesIfNeeded() {
    if (SqliteDatabase* db = file_.connection()) {
        createMemoriesTable(*db);
    }
}

// No tags give "[]", never an empty text, which fits the NOT NULL column and the short cut in
// readEntry().
QByteArray SQLiteMemoryDB::encodeTags(const QStringList& tags) {
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact);
    return json.isEmpty() ? QByteArray("[]") : json;
}

// Empty bytes mean that there is nothing to store: no vector, or one with an infinite or NaN
// value. An empty vector is different, as it gives "[]" and comes back as an empty list. The
// values 0.5 and -1 give "[0.5,-1]".
QByteArray SQLiteMemoryDB::encodeVector(const std::optional<QList<float>>& vector) {
    if (!vector) {
        return {};
    }
    QByteArray json;
    // An estimate of twelve bytes a number, plus the brackets; the array grows if that is too
    // little.
    json.reserve(vector->size() * 12 + 2);
    json.append('[');
    for (qsizetype i = 0; i < vector->size(); ++i) {
        const float value = vector->at(i);
        if (!std::isfinite(value)) {
            return {}; // JSON has no form for it
        }
        if (i > 0) {
            json.append(',');
        }
        appendNumber(json, value);
    }
    json.append(']');
    return json;
}

// The whole text must be one JSON array of numbers; anything else gives none, never the part read
// so far. In "[1, 2.5]" the loop appends 1, steps over the comma and the space, appends 2.5 and
// leaves at the bracket.
std::optional<QList<float>> SQLiteMemoryDB::decodeVector(QByteArrayView bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    const auto skipSpace = [&] {
        while (p < end && isJsonSpace(*p)) {
            ++p;
        }
    };
    skipSpace();
    if (p == end || *p != '[') {
        return std::nullopt;
    }
    ++p;
    QList<float> values;
    values.reserve(bytes.size() / 10);
    skipSpace();
    // The empty array is handled apart because the loop wants a number at the start and after each
    // comma. That is also why "[1,]" is refused.
    if (p < end && *p == ']') {
        ++p;
    } else {
        for (;;) {
            skipSpace();
            // The grammar is checked before the conversion, as std::from_chars would also take
            // "inf", "nan" or "01", which JSON does not allow.
            const char* numberEnd = scanJsonNumber(p, end);
            if (!numberEnd) {
                return std::nullopt;
            }
            double value = 0;
            if (std::from_chars(p, numberEnd, value).ec != std::errc()) {
                return std::nullopt; // beyond the range of a double
            }
            values.append(float(value));
            p = numberEnd;
            skipSpace();
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p < end && *p == ']') {
                ++p;
                break;
            }
            return std::nullopt;
        }
    }
    // Only white space may follow the bracket, so "[1] 2" is refused.
    skipSpace();
    if (p != end) {
        return std::nullopt;
    }
    return values;
}

bool SQLiteMemoryDB::insert(const AdvancedMemoryEntry& entry) {
    auto statement = prepare(kInsert);
    if (!statement) {
        return false;
    }
    // The methods that look up an id bind this same form. SQLite compares the text byte for byte,
    // so another spelling of the same UUID would be another row.
    statement->bindText(1, uuidText(entry.id));
    statement->bindText(2, rawValue(entry.tier));
    statement->bindDouble(3, entry.timestamp.unixSeconds());
    statement->bindText(4, entry.content);
    statement->bindText(5, QByteArrayView(encodeTags(entry.tags)));
    statement->bindInt(6, int(entry.importance));
    statement->bindInt(7, int(entry.accessCount));
    statement->bindDouble(8, entry.lastAccessed.unixSeconds());
    if (entry.conversationId) {
        statement->bindText(9, *entry.conversationId);
    } else {
        statement->bindNull(9);
    }
    // A vector that cannot be written is stored as NULL, and the rest of the entry is still kept.
    if (const QByteArray vector = encodeVector(entry.vector); !vector.isEmpty()) {
        statement->bindBlob(10, vector);
    } else {
        statement->bindNull(10);
    }
    const int status = statement->step();
    if (status == SQLITE_DONE) {
        return true;
    }
    qCWarning(TolvaLogger::persistence, "Memory not stored in %s: %s", qUtf8Printable(path()),
              qUtf8Printable(QString::fromUtf8(sqlite3_errstr(status))));
    *statement = SqliteStatement();
    // The statement has been let go by now, so this method no longer holds on to the connection
    // when file_ deals with the error.
    file_.failed(status);
    return false;
}

// `first` is the column the id is in: 0 for kFetchAll, 1 for kFetchRows, where the rowid comes
// before it. Only an id or a tier that does not parse makes the row unreadable; the other fields
// fall back to a default.
std::optional<AdvancedMemoryEntry> SQLiteMemoryDB::readEntry(const SqliteStatement& statement, int first) {
    AdvancedMemoryEntry entry;
    const auto column = [first](int n) { return first + n; };
    const auto id = statement.columnText(column(0));
    const auto uuid = id ? parseUuid(*id) : std::nullopt;
    if (!uuid) {
        return std::nullopt;
    }
    entry.id = *uuid;
    const auto tier = statement.columnText(column(1));
    const auto parsedTier = tier ? fromRaw<MemoryTier>(*tier) : std::nullopt;
    if (!parsedTier) {
        return std::nullopt;
    }
    entry.tier = *parsedTier;
    entry.timestamp = Date::fromUnixSeconds(statement.columnDouble(column(2)));
    entry.content = statement.columnText(column(3)).value_or(QString());
    const QByteArrayView tags = statement.columnType(column(4)) == SQLITE_NULL
                                    ? QByteArrayView("[]")
                                    : statement.columnBytes(column(4));
    // What the store writes for no tags, read without a JSON document.
    const QJsonDocument tagsJson = tags == QByteArrayView("[]") ? QJsonDocument(QJsonArray())
                                                                : QJsonDocument::fromJson(tags.toByteArray());
    // All or nothing: one element that is not a text, as in ["a",1], leaves the entry without
    // tags. So does text that is not a JSON array.
    bool allTexts = tagsJson.isArray();
    for (const QJsonValue& tag : tagsJson.array()) {
        allTexts = allTexts && tag.isString();
    }
    if (allTexts) {
        for (const QJsonValue& tag : tagsJson.array()) {
            entry.tags.append(tag.toString());
        }
    }
    // Checked before the cast, so that a stored 7 becomes normal and not a value the enum does not
    // have.
    const int importance = statement.columnInt(column(5));
    entry.importance =
        importance >= 0 && importance <= 3 ? MemoryImportance(importance) : MemoryImportance::normal;
    entry.accessCount = statement.columnInt(column(6));
    entry.lastAccessed = Date::fromUnixSeconds(statement.columnDouble(column(7)));
    entry.conversationId = statement.columnText(column(8));
    if (statement.columnType(column(9)) != SQLITE_NULL) {
        // A blob that does not decode leaves the entry without a vector but does not drop the
        // entry.
        if (const QByteArrayView vector = statement.columnBlob(column(9)); !vector.isEmpty()) {
            entry.vector = decodeVector(vector);
        }
    }
    return entry;
}

// What readEntry() would give after insert(), found by running the fields through the same
// conversions. A change to how a field is stored or read has to be made here too.
AdvancedMemoryEntry SQLiteMemoryDB::asStored(const AdvancedMemoryEntry& entry) {
    AdvancedMemoryEntry stored = entry;
    stored.timestamp = Date::fromUnixSeconds(entry.timestamp.unixSeconds());
    stored.lastAccessed = Date::fromUnixSeconds(entry.lastAccessed.unixSeconds());
    // Text is stored as UTF-8, where half a surrogate pair has no form and is replaced, so such a
    // text does not come back unchanged.
    stored.content = QString::fromUtf8(entry.content.toUtf8());
    stored.tags.clear();
    for (const QJsonValue& tag : QJsonDocument::fromJson(encodeTags(entry.tags)).array()) {
        stored.tags.append(tag.toString());
    }
    // insert() binds the count as an int, so the same narrowing is applied here.
    stored.accessCount = qint32(entry.accessCount);
    if (entry.conversationId) {
        stored.conversationId = QString::fromUtf8(entry.conversationId->toUtf8());
    }
    const QByteArray vector = encodeVector(entry.vector);
    // Empty bytes are what insert() stores as NULL, hence none.
    stored.vector = vector.isEmpty() ? std::nullopt : decodeVector(vector);
    return stored;
}

// Newest first. Rows that readEntry() cannot read are left out, so the list may be shorter than
// count().
QList<AdvancedMemoryEntry> SQLiteMemoryDB::fetchAll() {
    QList<AdvancedMemoryEntry> entries;
    auto statement = prepare(kFetchAll);
    if (!statement) {
        return entries;
    }
    while (statement->step() == SQLITE_ROW) {
        if (auto entry = readEntry(*statement)) {
            entries.append(std::move(*entry));
        }
    }
    return entries;
}

QList<StoredMemoryRow> SQLiteMemoryDB::fetchRows() {
    QList<StoredMemoryRow> rows;
    auto statement = prepare(kFetchRows);
    if (!statement) {
        return rows;
    }
    // Only a size to reserve: count() includes rows that are then skipped.
    rows.reserve(count());
    while (statement->step() == SQLITE_ROW) {
        if (auto entry = readEntry(*statement, 1)) {
            // The text parsed as a UUID in its canonical layout: it is the
            // canonical text unless it spells a hexadecimal letter in lower case.
            const QByteArrayView id = statement->columnBytes(1);
            // Tells whether the stored id is spelled as uuidText() would spell it. An id that
            // starts "3F2A" can be canonical, one that starts "3f2a" is not, and a lookup by id
            // would miss its row.
            const bool canonical =
                std::none_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'f'; });
            rows.append(StoredMemoryRow{statement->columnInt64(0), canonical, std::move(*entry)});
        }
    }
    return rows;
}

// The rowid of every row, those included that fetchRows() leaves out as unreadable.
QSet<qint64> SQLiteMemoryDB::rowIds() {
    QSet<qint64> ids;
    auto statement = prepare("SELECT rowid FROM memories");
    if (!statement) {
        return ids;
    }
    while (statement->step() == SQLITE_ROW) {
        ids.insert(statement->columnInt64(0));
    }
    return ids;
}

void SQLiteMemoryDB::deleteEntry(const QUuid& id) {
    if (auto statement = prepare("DELETE FROM memories WHERE id = ?")) {
        statement->bindText(1, uuidText(id));
        statement->step();
    }
}

void SQLiteMemoryDB::updateImportance(const QUuid& id, MemoryImportance importance) {
    if (auto statement = prepare("UPDATE memories SET importance = ? WHERE id = ?")) {
        statement->bindInt(1, int(importance));
        statement->bindText(2, uuidText(id));
        statement->step();
    }
}

void SQLiteMemoryDB::recordAccess(const QUuid& id, double time) {
    // The count goes up inside SQLite, so it need not be read first and no increment of another
    // connection is lost. `time` is in Unix seconds, the unit insert() writes.
    if (auto statement =
            prepare("UPDATE memories SET access_count = access_count + 1, last_accessed = ? WHERE id = ?")) {
        statement->bindDouble(1, time);
        statement->bindText(2, uuidText(id));
        statement->step();
    }
}

// Zero also when the database cannot be asked, so it does not prove that the table is empty.
int SQLiteMemoryDB::count() {
    auto statement = prepare("SELECT COUNT(*) FROM memories");
    return statement && statement->step() == SQLITE_ROW ? statement->columnInt(0) : 0;
}

bool SQLiteMemoryDB::contains(const QUuid& id) {
    auto statement = prepare("SELECT 1 FROM memories WHERE id = ?");
    if (!statement) {
        return false;
    }
    statement->bindText(1, uuidText(id));
    return statement->step() == SQLITE_ROW;
}

// The number to delete is counted over all rows, the pinned ones too, and then taken from the
// oldest rows that may go. With 10 rows, `keep` 8 and 3 pinned, the two oldest unpinned rows are
// deleted. With `keep` 2 and 5 pinned the limit is 8, but only 5 rows may go, so 5 stay.
void SQLiteMemoryDB::pruneOldest(int keep, bool preservePinned) {
    SqliteDatabase* db = file_.connection();
    if (!db) {
        return;
    }
    // Both numbers are the program's own: the pinned importance and the caller's limit.
    QByteArray sql = "    DELETE FROM memories WHERE id IN (\n        SELECT id FROM memories WHERE 1=1 ";
    // The condition that is always true in the text above lets this one be added with a plain AND.
    if (preservePinned) {
        sql += "AND importance < " + QByteArray::number(int(MemoryImportance::pinned));
    }
    // MAX keeps the limit from going below zero: SQLite takes a negative LIMIT as no limit, which
    // would delete every row that may go while the table is still under `keep`.
    sql += " ORDER BY timestamp ASC\n        LIMIT (SELECT MAX(0, COUNT(*) - " + QByteArray::number(keep) +
           ") FROM memories)\n    )";
    db->execute(sql.constData());
}

// SQLite changes this number when another connection has changed the database, not for commits of
// this one. Two values can be compared only when both came from the same connection.
std::optional<qint64> SQLiteMemoryDB::dataVersion() {
    auto statement = prepare("PRAGMA data_version");
    if (!statement || statement->step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return statement->columnInt64(0);
}

// The work runs in any case; when BEGIN fails, its statements simply commit one by one. A call
// inside another one's work is such a case, as SQLite does not nest BEGIN: the inner call leaves
// the transaction alone and the outer one commits it.
void SQLiteMemoryDB::inTransaction(const std::function<void()>& work) {
    SqliteDatabase* db = file_.connection();
    const quint64 generation = file_.generation();
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not
    // halfway through the work.
    const bool began = db && db->execute("BEGIN IMMEDIATE") == SQLITE_OK;
    work();
    // The connection it began on: one made meanwhile has no transaction to end.
    if (began && file_.isOpen() && file_.generation() == generation) {
        file_.current()->execute("COMMIT");
    }
}

} // namespace tolva
