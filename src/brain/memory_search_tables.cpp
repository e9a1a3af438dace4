/*
 * Keeps, inside the memory database, tables laid out for searching `memories`: fixed-size records,
 * column vectors, codes and word lists, grouped in chunks of slots. Triggers log changed rows, and
 * apply() brings the slots up to that log within one write transaction, returning the differences
 * so that a caller can update its own copies. A changed row is patched in place or killed and
 * added again at the end, so slots keep their numbers until rebuild() numbers them afresh. The
 * stored version and build numbers tell one connection what another has done. prepare() has to run
 * before the readers, since it makes the tables and loads the counts.
 */
#include "brain/memory_search_tables.h"

#include "brain/memory_ranking.h"
#include "brain/sqlite_memory_db.h"
#include "brain/text_embedder.h"
#include "core/uuid_text.h"
#include "os/tolva_logger.h"

#include <QHash>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace tolva {

// Records, vectors and columns are kept as the machine holds them in memory.
static_assert(std::endian::native == std::endian::little, "the search tables are written little-endian");

namespace {

// Raised whenever the layout of what these tables hold changes: data of another
// format is built again from the rows.
constexpr qint64 kFormat = 1;
constexpr int kRecordBytes = int(sizeof(MemorySearchTables::Record));

// These names are joined into SQL text, because a table name cannot be bound as a parameter, and
// are also handed to SQLite's incremental blob calls.
const char* const kRecords = "memory_search_records";
const char* const kColumns = "memory_search_columns";
const char* const kCodes = "memory_search_codes";
const char* const kVectors = "memory_search_vectors";

// Run in order by createTables(); each statement leaves alone what exists already, so running them
// again is harmless. The triggers live in the file's schema, so writes to `memories` through other
// connections are logged too, and `memories` has to exist before they can be made.
const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS memory_search_meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
    // Every row of `memories`: its slot (none while it does not decode) and its id
    // as stored, for the row a REPLACE put in its place.
    "CREATE TABLE IF NOT EXISTS memory_search_slots (row INTEGER PRIMARY KEY, slot INTEGER, id TEXT)",
    "CREATE INDEX IF NOT EXISTS memory_search_slots_id ON memory_search_slots(id)",
    // By chunk: the slots' records; element after element, each element of every
    // slot's column vector; the codes of those vectors and the vectors
    // themselves, slot after slot.
    "CREATE TABLE IF NOT EXISTS memory_search_records (chunk INTEGER PRIMARY KEY, data BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS memory_search_columns (chunk INTEGER PRIMARY KEY, data BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS memory_search_codes (chunk INTEGER PRIMARY KEY, data BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS memory_search_vectors (chunk INTEGER PRIMARY KEY, data BLOB NOT NULL)",
    // Vectors not among the columns (of another length, or not finite), by slot.
    "CREATE TABLE IF NOT EXISTS memory_search_other_vectors (slot INTEGER PRIMARY KEY, data BLOB NOT NULL)",
    // The slots of a chunk whose content has the word, as 16-bit places in the chunk.
    "CREATE TABLE IF NOT EXISTS memory_search_words (word TEXT NOT NULL, chunk INTEGER NOT NULL, data BLOB "
    "NOT "
    "NULL, PRIMARY KEY (word, chunk)) WITHOUT ROWID",
    // Rows changed since the slots were brought up to them; `full` when their
    // words or vector may have changed, not only their numbers.
    "CREATE TABLE IF NOT EXISTS memory_search_changes (row INTEGER NOT NULL, full INTEGER NOT NULL)",
    "CREATE TRIGGER IF NOT EXISTS memory_search_inserted AFTER INSERT ON memories BEGIN "
    "INSERT INTO memory_search_changes VALUES (new.rowid, 1); END",
    "CREATE TRIGGER IF NOT EXISTS memory_search_deleted AFTER DELETE ON memories BEGIN "
    "INSERT INTO memory_search_changes VALUES (old.rowid, 1); END",
    "CREATE TRIGGER IF NOT EXISTS memory_search_rewritten AFTER UPDATE OF content, vector ON memories BEGIN "
    "INSERT INTO memory_search_changes VALUES (old.rowid, 1); INSERT INTO memory_search_changes VALUES "
    "(new.rowid, 1); "
    "END",
    "CREATE TRIGGER IF NOT EXISTS memory_search_moved AFTER UPDATE ON memories WHEN old.rowid != new.rowid "
    "BEGIN "
    "INSERT INTO memory_search_changes VALUES (old.rowid, 1); INSERT INTO memory_search_changes VALUES "
    "(new.rowid, 1); "
    "END",
    "CREATE TRIGGER IF NOT EXISTS memory_search_touched AFTER UPDATE OF id, tier, timestamp, tags, "
    "importance, "
    "access_count, last_accessed, conversation_id ON memories BEGIN "
    "INSERT INTO memory_search_changes VALUES (new.rowid, 0); END",
};

// The column order is the one SQLiteMemoryDB::readEntry() is given everywhere here; rebuild()
// selects rowid in front and therefore passes an offset of 1.
const char* const kEntryColumns = "SELECT id, tier, timestamp, content, tags, importance, access_count, "
                                  "last_accessed, conversation_id, vector "
                                  "FROM memories WHERE rowid = ?";
// The same columns with no vector: whether a row decodes does not depend on it,
// and a change of only the numbers leaves it as it was.
const char* const kEntryColumnsButVector =
    "SELECT id, tier, timestamp, content, tags, importance, access_count, "
    "last_accessed, conversation_id, NULL "
    "FROM memories WHERE rowid = ?";
// What counting the uses of a search's hits runs, prepared ahead with the search's own.
const char* const kCountUse =
    "UPDATE memories SET access_count = access_count + 1, last_accessed = ? WHERE id = ?";
// Folds repeated changes of a row into one, the strongest winning: entries (7, 0), (7, 1) and (7,
// 0) come out as the single row (7, 1), so row 7 is indexed again in full, once.
const char* const kLoggedRows = "SELECT row, max(full) FROM memory_search_changes GROUP BY row ORDER BY row";
const char* const kSlotOfRow = "SELECT slot, id FROM memory_search_slots WHERE row = ?";
const char* const kMapRow = "INSERT OR REPLACE INTO memory_search_slots VALUES (?, ?, ?)";
const char* const kWordSlots = "SELECT chunk, data FROM memory_search_words WHERE word = ? ORDER BY chunk";
const char* const kOtherVector = "SELECT data FROM memory_search_other_vectors WHERE slot = ?";

// The view points at the value itself and owns nothing, so the value has to outlive every use of
// the view.
template<typename T> QByteArrayView bytesOf(const T& value) {
    return QByteArrayView(reinterpret_cast<const char*>(&value), qsizetype(sizeof value));
}

template<typename T> QByteArrayView bytesOf(const T* values, size_t count) {
    return QByteArrayView(reinterpret_cast<const char*>(values), qsizetype(count * sizeof(T)));
}

// The numbers of a decoded entry; live, its vector not yet placed.
MemorySearchTables::Record recordOf(qint64 row, const AdvancedMemoryEntry& entry, qint32 wordCount) {
    // The word count comes from the caller, which has tokenized the content already. `inColumns`
    // and the code fields are not filled here: add() and rebuild() set them once they know where
    // the vector goes. Without a vector, length and norm keep their defaults.
    MemorySearchTables::Record record;
    record.row = row;
    record.unixTimestamp = entry.timestamp.unixSeconds();
    record.accessCount = qint32(entry.accessCount);
    record.wordCount = wordCount;
    record.importance = qint8(entry.importance);
    record.tier = qint8(entry.tier);
    record.live = 1;
    if (entry.vector) {
        record.length = qint32(entry.vector->size());
        record.norm = vectorNorm(entry.vector->constData(), entry.vector->size());
    }
    return record;
}

// True for an empty vector. A vector with an infinity or NaN is kept out of the columns, since a
// single such element would spoil the scale that encodeCodes() derives from the largest magnitude.
bool allFinite(const QList<float>& vector) {
    return std::all_of(vector.begin(), vector.end(), [](float value) { return std::isfinite(value); });
}

// The vector's codes into `codes` (its length of bytes), with their scale and
// magnitude into the record: each element rounded to a whole multiple of the
// largest magnitude / 127.
void encodeCodes(const QList<float>& vector, MemorySearchTables::Record& record, qint8* codes) {
    // For (1.27, -0.5, 0.004) the largest magnitude is 1.27 and the scale about 0.01, so the codes
    // are 127, -50 and 0 and the magnitude, the sum of their absolute values, is 177.
    float largest = 0;
    for (const float value : vector) {
        largest = std::max(largest, std::abs(value));
    }
    std::fill(codes, codes + vector.size(), qint8(0));
    record.codeScale = 0;
    record.codeMagnitude = 0;
    // A vector of zeros, or an empty one, has no scale to divide by: its codes, scale and
    // magnitude all stay 0.
    if (largest <= 0) {
        return;
    }
    record.codeScale = largest / 127.0f;
    for (qsizetype i = 0; i < vector.size(); ++i) {
        const long code = std::lrint(vector[i] / record.codeScale);
        // The clamp keeps a rounding excess inside a signed byte and the range symmetric: -128 is
        // never stored, so negating a code cannot overflow it.
        codes[i] = qint8(std::clamp(code, -127L, 127L));
        record.codeMagnitude += std::abs(qint32(codes[i]));
    }
}

// A row of `memories` as the changes need it.
struct StoredRow {
    // Tells two cases apart that both leave `entry` empty: a row that is gone, which loses its
    // mapping, and a row that is there but does not decode, which keeps a mapping without a slot.
    bool present = false;
    std::optional<QString> idText;
    std::optional<AdvancedMemoryEntry> entry;
};

// An absent text becomes SQL NULL, which an `id = ?` comparison never matches, so rows without an
// id are not taken for one another's replacements.
void bindOptionalText(SqliteStatement& statement, int index, const std::optional<QString>& text) {
    if (text) {
        statement.bindText(index, *text);
    } else {
        statement.bindNull(index);
    }
}

} // namespace

MemorySearchTables::MemorySearchTables(QString path) : path_(std::move(path)) {
    // The store has opened and judged the file already: this connection only
    // joins it, and never makes a file where the store found none.
    auto opened = SqliteDatabase::open(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (opened) {
        opened->setBusyTimeout(MemoryDatabaseFile::kBusyTimeout);
    }
    if (!opened) {
        qCWarning(TolvaLogger::persistence, "Memory search data unavailable for %s", qUtf8Printable(path_));
        // The object stays usable without a connection: `db_` is empty, statement() hands out null
        // uses, and the public readers and catchUp() give empty results.
        return;
    }
    db_ = std::move(*opened);
    db_->execute("PRAGMA synchronous=NORMAL");
    db_->execute(("PRAGMA mmap_size=" + QByteArray::number(MemoryDatabaseFile::kMapBytes)).constData());
}

MemorySearchTables::~MemorySearchTables() {
    // Open blob handles belong to the connection, so they are closed here, before the members, and
    // `db_` among them, are destroyed.
    finishReading();
}

// Prepares each SQL text once and keeps it for later calls. Two uses of the same text share one
// statement, so asking for it again while its rows are still being stepped through would restart
// the first reader. A null use means there is no connection or the text did not prepare; callers
// test for it.
MemorySearchTables::Use MemorySearchTables::statement(const char* sql) {
    if (!db_) {
        return Use(nullptr);
    }
    auto kept = statements_.find(sql);
    if (kept == statements_.end()) {
        auto prepared = db_->prepare(sql);
        if (!prepared) {
            return Use(nullptr);
        }
        kept = statements_.emplace(sql, std::move(*prepared)).first;
    }
    // Whatever the last use left behind, its position and its bound values, is dropped before the
    // statement is handed out, so a parameter left unbound reads as NULL and not as an old value.
    kept->second.reset();
    sqlite3_clear_bindings(kept->second.handle());
    return Use(&kept->second);
}

qint64 MemorySearchTables::meta(const char* key, qint64 absent) {
    const Use read = statement("SELECT value FROM memory_search_meta WHERE key = ?");
    if (!read) {
        return absent;
    }
    read->bindText(1, QByteArrayView(key));
    return read->step() == SQLITE_ROW ? read->columnInt64(0) : absent;
}

void MemorySearchTables::setMeta(const char* key, qint64 value) {
    if (const Use write = statement("INSERT OR REPLACE INTO memory_search_meta VALUES (?, ?)")) {
        write->bindText(1, QByteArrayView(key));
        write->bindInt64(2, value);
        write->step();
    }
}

// Absent keys read as an empty index: no slots, none dead, and a column length of -1, meaning that
// no vector has fixed the length yet.
void MemorySearchTables::readCounts() {
    slotCount_ = quint32(meta("slots", 0));
    deadCount_ = quint32(meta("dead", 0));
    columnLength_ = qint32(meta("column_length", -1));
}

// Ends the transaction that apply() or rebuild() began. On failure it rolls back and puts the
// counts in memory back to the file's, since add() and kill() have moved them on already.
bool MemorySearchTables::commit() {
    if (db_->execute("COMMIT") == SQLITE_OK) {
        return true;
    }
    db_->execute("ROLLBACK");
    // What this connection counted did not reach the file: the next catchUp()
    // reads the file's counts again.
    readCounts();
    // No stored version is negative, as they start at 0 and only rise, so -1 differs from whatever
    // the file holds and the next apply() cannot stop at its early check.
    version_ = -1;
    return false;
}

void MemorySearchTables::saveCounts() {
    setMeta("slots", slotCount_);
    setMeta("dead", deadCount_);
    setMeta("column_length", columnLength_);
}

// Stops at the first statement that fails; prepare() then gives up and returns empty changes.
bool MemorySearchTables::createTables() {
    for (const char* sql : kTables) {
        if (db_->execute(sql) != SQLITE_OK) {
            qCWarning(TolvaLogger::persistence, "Memory search tables not made in %s: %s",
                      qUtf8Printable(path_), qUtf8Printable(db_->errorMessage()));
            return false;
        }
    }
    return true;
}

bool MemorySearchTables::matchesTheTable() {
    // Every row has its entry in memory_search_slots, a row that does not decode
    // too: a count apart means a writer went unlogged (the file was restored,
    // say), and only building again makes the slots sound.
    const Use rows =
        statement("SELECT (SELECT count(*) FROM memories), (SELECT count(*) FROM memory_search_slots)");
    // A query that fails counts as a mismatch too, which leads prepare() to build again.
    return rows && rows->step() == SQLITE_ROW && rows->columnInt64(0) == rows->columnInt64(1);
}

// Call it once after construction and before reading slots. A file without a stored format reads
// as 0, which differs from kFormat, so new tables take the same path as those of another format: a
// full rebuild from the rows.
MemorySearchTables::Changes MemorySearchTables::prepare() {
    if (!db_ || !createTables()) {
        return {};
    }
    // The version first: a writer between the two readings leaves it behind the
    // file, and the next catchUp() reads the counts again.
    version_ = meta("version", 0);
    build_ = meta("build", 0);
    readCounts();
    if (meta("format", 0) != kFormat) {
        rebuild();
        return Changes{true, {}, {}};
    }
    Changes changes = apply();
    // The row counts are compared only after the log has been applied, because rows logged but not
    // yet applied would make them differ for a good reason. After a rebuild there is nothing left
    // to compare.
    if (!changes.rebuilt && !matchesTheTable()) {
        rebuild();
        return Changes{true, {}, {}};
    }
    return changes;
}

bool MemorySearchTables::arePresent() {
    // Looks in the schema alone and makes nothing, so it can be asked before prepare() without
    // creating the tables.
    const Use found = statement(
        "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'memory_search_meta')");
    return found && found->step() == SQLITE_ROW && found->columnInt(0) != 0;
}

void MemorySearchTables::prepareStatements() {
    // Asking for a statement is enough to have it prepared and kept, so the first search does not
    // pay for parsing these texts. The result is dropped on purpose.
    for (const char* sql : {kWordSlots, kOtherVector, kEntryColumns, kEntryColumnsButVector, kCountUse,
                            kLoggedRows, kSlotOfRow, kMapRow}) {
        (void)statement(sql);
    }
}

MemorySearchTables::Changes MemorySearchTables::catchUp() {
    return db_ ? apply() : Changes{};
}

// Closes the blobs that readBlob() keeps open. It has to run before this connection writes or
// looks for other connections' changes, so apply() and rebuild() begin with it; the next
// readBlob() opens what it needs again.
void MemorySearchTables::finishReading() {
    for (const auto& [key, blob] : blobs_) {
        sqlite3_blob_close(blob);
    }
    blobs_.clear();
}

MemorySearchTables::Changes
MemorySearchTables::recordAccess(const QList<std::pair<QUuid, double>>& accesses) {
    if (!db_ || accesses.isEmpty()) {
        return {};
    }
    // The counting runs inside apply()'s transaction. The updates fire the trigger that logs
    // number-only changes, and the same call then reads that log, so rows and records are
    // committed together. An id listed twice raises access_count by 2 yet is logged as one row
    // after grouping, so its record is written once.
    return apply([&] {
        if (const Use used = statement(kCountUse)) {
            for (const auto& [id, time] : accesses) {
                used->reset();
                used->bindDouble(1, time);
                used->bindText(2, uuidText(id));
                used->step();
            }
        }
    });
}

// `db_` must be open, and no transaction may be running. With nothing logged and the version
// unchanged it returns after one read, without taking the write lock. Otherwise it works in four
// steps: note what others did, run `writeFirst`, apply the log, then commit the emptied log
// together with the new counts and version.
MemorySearchTables::Changes MemorySearchTables::apply(const std::function<void()>& writeFirst) {
    Changes changes;
    // An open blob would keep this connection on the file as it was.
    finishReading();
    // With `writeFirst` there is something to write in any case, so this check would only cost
    // time.
    if (!writeFirst) {
        const Use pending = statement("SELECT EXISTS (SELECT 1 FROM memory_search_changes), (SELECT value "
                                      "FROM memory_search_meta WHERE key = 'version')");
        if (!pending || pending->step() != SQLITE_ROW ||
            (pending->columnInt(0) == 0 && pending->columnInt64(1) == version_)) {
            return changes;
        }
    }
    // The write lock is taken at the start, so no other connection can log a change between the
    // reading of the log and its deletion below, where it would be lost.
    if (db_->execute("BEGIN IMMEDIATE") != SQLITE_OK) {
        return changes;
    }
    // Another connection brought the slots up since this one last did, and
    // emptied the log of what it brought in: its counts are the file's now.
    const qint64 version = meta("version", 0);
    if (version != version_) {
        changes.othersWrote = true;
        const qint64 build = meta("build", 0);
        // A different build number means that slots were renumbered, so slot numbers a caller
        // remembers from before no longer name the same memories.
        changes.rebuilt = build != build_;
        build_ = build;
        readCounts();
    }
    if (writeFirst) {
        writeFirst();
    }
    // Read whole before applying: applying writes to the tables the query reads.
    std::vector<std::pair<qint64, bool>> rows;
    if (const Use logged = statement(kLoggedRows)) {
        while (logged->step() == SQLITE_ROW) {
            rows.emplace_back(logged->columnInt64(0), logged->columnInt(1) != 0);
        }
    }
    for (const auto& [row, full] : rows) {
        applyRow(row, full, changes);
    }
    // The version rises only when something was written. A connection that merely noticed
    // another's work adopts that version as it stands; raising it would make the others read
    // everything again for nothing.
    const bool wrote = writeFirst || !rows.empty();
    if (wrote) {
        db_->execute("DELETE FROM memory_search_changes");
        saveCounts();
        setMeta("version", version + 1);
    }
    if (!commit()) {
        // Nothing this connection changed is in the file: its slots are read again.
        return Changes{changes.rebuilt, true, {}, {}};
    }
    version_ = wrote ? version + 1 : version;
    // Dead slots still take their place in every pass over the slots: once they
    // are the larger part, the slots are made afresh from the live rows.
    if (deadCount_ >= kChunkSlots && deadCount_ * 2 > slotCount_) {
        // This runs after the commit because rebuild() begins a transaction of its own and SQLite
        // does not nest them. With both conditions a small index is left alone: at least a chunk's
        // worth of slots must be dead, and more than half of all slots.
        rebuild();
        return Changes{true, {}, {}};
    }
    return changes;
}

// Brings one logged row up to date. A number-only change of a row with a slot patches its record;
// in the other cases the old slot is killed, and a row that still decodes gets a new one at the
// end. If row 7 sits in slot 3 of 10 and its content changes, slot 3 dies, the row goes to slot 10
// and the slot count becomes 11.
void MemorySearchTables::applyRow(qint64 row, bool full, Changes& changes) {
    std::optional<quint32> slot;
    bool known = false;
    std::optional<QString> mappedId;
    if (const Use mapped = statement(kSlotOfRow)) {
        mapped->bindInt64(1, row);
        if (mapped->step() == SQLITE_ROW) {
            known = true;
            mappedId = mapped->columnText(1);
            if (mapped->columnType(0) != SQLITE_NULL) {
                slot = quint32(mapped->columnInt64(0));
            }
        }
    }
    StoredRow stored;
    // The vector is left out only when the record will be patched. A row without a slot needs it
    // even for a number-only change, since that change may be what makes the row decode, and add()
    // then stores its vector.
    if (const Use read = statement(slot && !full ? kEntryColumnsButVector : kEntryColumns)) {
        read->bindInt64(1, row);
        if (read->step() == SQLITE_ROW) {
            stored.present = true;
            stored.idText = read->columnText(0);
            stored.entry = SQLiteMemoryDB::readEntry(*read);
        }
    }
    const auto mapRow = [&](std::optional<quint32> to) {
        if (const Use slots = statement(kMapRow)) {
            slots->bindInt64(1, row);
            if (to) {
                slots->bindInt64(2, *to);
            } else {
                slots->bindNull(2);
            }
            bindOptionalText(*slots, 3, stored.idText);
            slots->step();
        }
    };
    if (slot && stored.entry && !full) {
        // Only its numbers changed: the record is written again in place.
        Record updated = record(*slot);
        const Record fresh = recordOf(row, *stored.entry, updated.wordCount);
        updated.unixTimestamp = fresh.unixTimestamp;
        updated.accessCount = fresh.accessCount;
        updated.importance = fresh.importance;
        updated.tier = fresh.tier;
        writeRecord(*slot, updated);
        changes.changed.emplace_back(*slot, updated);
        // The id is part of the mapping because the search for replaced rows below goes by it; the
        // mapping is rewritten only when the id differs, sparing a write on each count of use.
        if (stored.idText != mappedId) {
            mapRow(slot);
        }
        return;
    }
    if (known) {
        if (slot) {
            kill(*slot, changes);
        }
        if (const Use forget = statement("DELETE FROM memory_search_slots WHERE row = ?")) {
            forget->bindInt64(1, row);
            forget->step();
        }
    }
    // A deleted row is finished here: its slot is dead and its mapping gone.
    if (!stored.present) {
        return;
    }
    // A row inserted with REPLACE took the place of one with its id, and no
    // trigger told of that one's deletion: the slots of rows with this id that
    // are gone go too.
    if (stored.idText) {
        // If a row 4 with some id is replaced by a row 9 with the same id, only 9 is in the log,
        // because SQLite fires delete triggers for REPLACE only with recursive triggers on. Row 4
        // is found by its id in the mappings and by its absence from `memories`. The matches are
        // gathered first, as the loop after it deletes from the table being read.
        std::vector<std::pair<qint64, std::optional<quint32>>> namesakes;
        if (const Use same =
                statement("SELECT row, slot FROM memory_search_slots WHERE id = ? AND row != ? AND row "
                          "NOT IN (SELECT rowid FROM memories)")) {
            same->bindText(1, *stored.idText);
            same->bindInt64(2, row);
            while (same->step() == SQLITE_ROW) {
                namesakes.emplace_back(same->columnInt64(0),
                                       same->columnType(1) == SQLITE_NULL
                                           ? std::nullopt
                                           : std::optional(quint32(same->columnInt64(1))));
            }
        }
        for (const auto& [gone, goneSlot] : namesakes) {
            if (goneSlot) {
                kill(*goneSlot, changes);
            }
            if (const Use forget = statement("DELETE FROM memory_search_slots WHERE row = ?")) {
                forget->bindInt64(1, gone);
                forget->step();
            }
        }
    }
    if (stored.entry) {
        add(row, *stored.entry, changes);
        // add() has just taken the last slot and raised the count, so the new slot is the count
        // less 1.
        mapRow(slotCount_ - 1);
    } else {
        // The mapping without a slot keeps the row counts equal for matchesTheTable() and leaves
        // the row known, so a later change that makes it decode gives it a slot.
        mapRow(std::nullopt);
    }
}

// Marks the slot and nothing more: its words, vector and codes stay in their tables until a
// rebuild, so slotsWithWord() still returns it and whoever uses a slot has to look at `live`.
void MemorySearchTables::kill(quint32 slot, Changes& changes) {
    Record dead = record(slot);
    // Killing a slot twice must not count it twice, as the dead count decides when to rebuild.
    if (!dead.live) {
        return;
    }
    dead.live = 0;
    writeRecord(slot, dead);
    ++deadCount_;
    changes.changed.emplace_back(slot, dead);
}

// Makes the chunk at its full size at once, since incremental writes cannot lengthen a blob.
// IGNORE leaves a chunk that exists, and the data of its other slots, untouched.
void MemorySearchTables::ensureChunk(const char* table, quint32 chunk, int bytes) {
    const QByteArray sql = "INSERT OR IGNORE INTO " + QByteArray(table) + " VALUES (?, zeroblob(?))";
    if (auto insert = db_->prepare(QByteArrayView(sql))) {
        insert->bindInt64(1, chunk);
        insert->bindInt(2, bytes);
        insert->step();
    }
}

// Overwrites a part of an existing blob in place. It fails when the row is missing or the range
// runs past the blob's end, so ensureChunk() or rebuild() must have made the chunk before.
bool MemorySearchTables::writeBlob(const char* table, qint64 rowid, QByteArrayView bytes, int offset) {
    sqlite3_blob* blob = nullptr;
    const bool written =
        sqlite3_blob_open(db_->handle(), "main", table, "data", rowid, 1, &blob) == SQLITE_OK &&
        sqlite3_blob_write(blob, bytes.data(), int(bytes.size()), offset) == SQLITE_OK;
    // Reached after a failed open as well; closing a null handle does nothing.
    sqlite3_blob_close(blob);
    return written;
}

bool MemorySearchTables::readBlob(const char* table, qint64 rowid, int offset, void* into, int bytes) {
    if (!db_) {
        return false;
    }
    // A blob keeps its list of pages while it is open, so reads far into it
    // cost no walk along the pages before.
    const auto key = std::make_pair(table, rowid);
    // The handles are opened read-only and stay open across calls. SQLite expires a handle once
    // its row is changed, another reason for finishReading() to come before any writing.
    auto open = blobs_.find(key);
    if (open == blobs_.end()) {
        sqlite3_blob* blob = nullptr;
        if (sqlite3_blob_open(db_->handle(), "main", table, "data", rowid, 0, &blob) != SQLITE_OK) {
            sqlite3_blob_close(blob);
            return false;
        }
        open = blobs_.emplace(key, blob).first;
    }
    return sqlite3_blob_read(open->second, into, bytes, offset) == SQLITE_OK;
}

void MemorySearchTables::writeRecord(quint32 slot, const Record& record) {
    writeBlob(kRecords, slot / kChunkSlots, bytesOf(record), int(slot % kChunkSlots) * kRecordBytes);
}

// Gives an entry the next slot and writes all that belongs to it; the caller maps the row to the
// slot and saves the counts. It has to run inside apply()'s transaction, so that a failure undoes
// the chunk data and the counts together.
void MemorySearchTables::add(qint64 row, const AdvancedMemoryEntry& entry, Changes& changes) {
    const quint32 slot = slotCount_++;
    const quint32 chunk = slot / kChunkSlots;
    const quint32 place = slot % kChunkSlots;
    // Slots are handed out one after another, so a records chunk is needed exactly when its first
    // place is taken. The vector chunks are ensured with each column vector instead, because a
    // chunk's first one may come at any place.
    if (place == 0) {
        ensureChunk(kRecords, chunk, int(kChunkSlots) * kRecordBytes);
    }
    const QSet<QString> words = MemoryRanking::tokenize(entry.content);
    Record record = recordOf(row, entry, qint32(words.size()));
    if (const auto& vector = entry.vector) {
        // The first vector that is not empty fixes the column length until the next rebuild. If it
        // has 4 elements, a later one of 3 goes to memory_search_other_vectors, and so does one of
        // 4 with a NaN in it.
        if (columnLength_ < 0 && !vector->isEmpty()) {
            columnLength_ = qint32(vector->size());
        }
        record.inColumns = vector->size() == columnLength_ && allFinite(*vector) ? 1 : 0;
        if (record.inColumns) {
            const int length = columnLength_;
            ensureChunk(kColumns, chunk, int(kChunkSlots * sizeof(float)) * length);
            ensureChunk(kCodes, chunk, int(kChunkSlots) * length);
            ensureChunk(kVectors, chunk, int(kChunkSlots * sizeof(float)) * length);
            std::vector<qint8> codes(static_cast<size_t>(length));
            // This also fills the record's scale and magnitude, so it has to come before the
            // record is written below.
            encodeCodes(*vector, record, codes.data());
            writeBlob(kCodes, chunk, bytesOf(codes.data(), codes.size()), int(place) * length);
            writeBlob(kVectors, chunk, bytesOf(vector->constData(), size_t(length)),
                      int(place * sizeof(float)) * length);
            sqlite3_blob* columns = nullptr;
            // The column chunk is stored by element: with vectors of 4, element 2 of the slot at
            // place 5 is float number 2 × kChunkSlots + 5. All slots' values of one element thus
            // lie side by side, and adding one vector takes a small write per element, all through
            // one handle.
            if (sqlite3_blob_open(db_->handle(), "main", kColumns, "data", chunk, 1, &columns) == SQLITE_OK) {
                for (int e = 0; e < length; ++e) {
                    sqlite3_blob_write(columns, &(*vector)[e], int(sizeof(float)),
                                       int(sizeof(float)) * (e * int(kChunkSlots) + int(place)));
                }
            }
            sqlite3_blob_close(columns);
        } else if (const Use other =
                       statement("INSERT OR REPLACE INTO memory_search_other_vectors VALUES (?, ?)")) {
            other->bindInt64(1, slot);
            other->bindBlob(2, bytesOf(vector->constData(), size_t(vector->size())));
            other->step();
        }
    }
    writeRecord(slot, record);
    const Use read = statement("SELECT data FROM memory_search_words WHERE word = ? AND chunk = ?");
    const Use write = statement("INSERT OR REPLACE INTO memory_search_words VALUES (?, ?, ?)");
    // Places are stored in 16 bits, so a chunk may not hold more than 65536 slots.
    const auto shortPlace = quint16(place);
    for (const QString& word : words) {
        if (!read || !write) {
            break;
        }
        const QByteArray utf8 = word.toUtf8();
        read->reset();
        read->bindText(1, QByteArrayView(utf8));
        read->bindInt64(2, chunk);
        // The list is copied out before the statement is used for the next word, because SQLite's
        // pointer to the column lasts only until then. Slots only grow, so appending keeps the
        // places of each word ascending.
        QByteArray places = read->step() == SQLITE_ROW ? read->columnBlob(0).toByteArray() : QByteArray();
        places.append(bytesOf(shortPlace));
        write->reset();
        write->bindText(1, QByteArrayView(utf8));
        write->bindInt64(2, chunk);
        write->bindBlob(3, places);
        write->step();
    }
    changes.changed.emplace_back(slot, record);
    changes.added.push_back(Changes::Added{slot, words, entry.vector});
}

// Builds everything again from `memories` in one transaction, numbering the rows that decode from
// 0 in rowid order and leaving no dead slots. `db_` must be open and no transaction running. If
// the commit fails, the old tables stay and commit() reads their counts back.
void MemorySearchTables::rebuild() {
    finishReading();
    if (db_->execute("BEGIN IMMEDIATE") != SQLITE_OK) {
        return;
    }
    for (const char* table :
         {"memory_search_slots", kRecords, kColumns, kCodes, kVectors, "memory_search_other_vectors",
          "memory_search_words", "memory_search_changes"}) {
        db_->execute(("DELETE FROM " + QByteArray(table)).constData());
    }
    slotCount_ = 0;
    deadCount_ = 0;
    columnLength_ = -1;
    // Every row as it decodes, in rowid order, gathered in memory and written a
    // chunk at a time.
    struct Slot {
        qint64 row;
        std::optional<QString> idText;
        AdvancedMemoryEntry entry;
    };
    std::vector<Slot> slots;
    std::vector<std::pair<qint64, std::optional<QString>>> undecodable;
    if (const Use all =
            statement("SELECT rowid, id, tier, timestamp, content, tags, importance, access_count, "
                      "last_accessed, conversation_id, vector FROM memories ORDER BY rowid")) {
        while (all->step() == SQLITE_ROW) {
            if (std::optional<AdvancedMemoryEntry> entry = SQLiteMemoryDB::readEntry(*all, 1)) {
                slots.push_back(Slot{all->columnInt64(0), all->columnText(1), std::move(*entry)});
            } else {
                undecodable.emplace_back(all->columnInt64(0), all->columnText(1));
            }
        }
    }
    std::vector<Record> records(slots.size());
    // Word, then chunk, then places. Gathering them first lets each pair of word and chunk be
    // inserted once, where add() has to read and rewrite the list for every slot.
    QHash<QString, QHash<quint32, QByteArray>> postings;
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        const AdvancedMemoryEntry& entry = slots[slot].entry;
        const QSet<QString> words = MemoryRanking::tokenize(entry.content);
        records[slot] = recordOf(slots[slot].row, entry, qint32(words.size()));
        // The length has to be settled in this first pass, because the second one sizes its
        // buffers by it. The rule is the same as in add(): the first vector that is not empty
        // decides.
        if (entry.vector && columnLength_ < 0 && !entry.vector->isEmpty()) {
            columnLength_ = qint32(entry.vector->size());
        }
        const auto place = quint16(slot % kChunkSlots);
        for (const QString& word : words) {
            postings[word][quint32(slot / kChunkSlots)].append(bytesOf(place));
        }
    }
    slotCount_ = quint32(slots.size());
    // Without any such vector the length is still -1; it counts as 0 here, the buffers are empty
    // and no slot is put in the columns.
    const size_t length = size_t(std::max(columnLength_, 0));
    const auto insertInto = [this](const char* table, qint64 key, QByteArrayView data) {
        const QByteArray sql = "INSERT INTO " + QByteArray(table) + " VALUES (?, ?)";
        if (auto insert = db_->prepare(QByteArrayView(sql))) {
            insert->bindInt64(1, key);
            insert->bindBlob(2, data);
            insert->step();
        }
    };
    for (quint32 chunk = 0; chunk * kChunkSlots < slotCount_; ++chunk) {
        const size_t first = size_t(chunk) * kChunkSlots;
        const size_t end = std::min(slots.size(), first + kChunkSlots);
        // The buffers cover the whole chunk even when the last one is only partly filled, so that
        // add() can later write the free places into the blobs without lengthening them.
        std::vector<float> columns(length * kChunkSlots, 0.0f);
        std::vector<qint8> codes(length * kChunkSlots, 0);
        std::vector<float> vectors(length * kChunkSlots, 0.0f);
        bool anyColumn = false;
        for (size_t slot = first; slot < end; ++slot) {
            const auto& vector = slots[slot].entry.vector;
            if (!vector) {
                continue;
            }
            Record& record = records[slot];
            record.inColumns = vector->size() == columnLength_ && allFinite(*vector) ? 1 : 0;
            const size_t place = slot - first;
            if (!record.inColumns) {
                insertInto("memory_search_other_vectors", qint64(slot),
                           bytesOf(vector->constData(), size_t(vector->size())));
                continue;
            }
            anyColumn = true;
            for (size_t e = 0; e < length; ++e) {
                columns[e * kChunkSlots + place] = (*vector)[qsizetype(e)];
            }
            std::copy(vector->begin(), vector->end(), vectors.begin() + qsizetype(place * length));
            encodeCodes(*vector, record, codes.data() + place * length);
        }
        // A chunk without column vectors gets no rows in these three tables. wholeChunk() reads
        // such a chunk as zeros, and add() makes the rows when the first column vector comes.
        if (anyColumn) {
            insertInto(kColumns, chunk, bytesOf(columns.data(), columns.size()));
            insertInto(kCodes, chunk, bytesOf(codes.data(), codes.size()));
            insertInto(kVectors, chunk, bytesOf(vectors.data(), vectors.size()));
        }
        // Written at full length for the same reason; the places past the last slot are zero
        // bytes, hence not live.
        QByteArray data(int(kChunkSlots) * kRecordBytes, '\0');
        std::memcpy(data.data(), records.data() + first, (end - first) * sizeof(Record));
        insertInto(kRecords, chunk, data);
    }
    if (const Use insertSlot = statement("INSERT INTO memory_search_slots VALUES (?, ?, ?)")) {
        const auto map = [&](qint64 row, std::optional<qint64> slot, const std::optional<QString>& idText) {
            insertSlot->reset();
            insertSlot->bindInt64(1, row);
            if (slot) {
                insertSlot->bindInt64(2, *slot);
            } else {
                insertSlot->bindNull(2);
            }
            bindOptionalText(*insertSlot, 3, idText);
            insertSlot->step();
        };
        for (size_t slot = 0; slot < slots.size(); ++slot) {
            map(slots[slot].row, qint64(slot), slots[slot].idText);
        }
        // These rows are mapped without a slot, so that the mapping has as many rows as `memories`
        // and prepare() does not rebuild each time because of them.
        for (const auto& [row, idText] : undecodable) {
            map(row, std::nullopt, idText);
        }
    }
    if (const Use insertWords = statement("INSERT INTO memory_search_words VALUES (?, ?, ?)")) {
        for (auto word = postings.cbegin(); word != postings.cend(); ++word) {
            const QByteArray utf8 = word.key().toUtf8();
            for (auto chunk = word->cbegin(); chunk != word->cend(); ++chunk) {
                insertWords->reset();
                insertWords->bindText(1, QByteArrayView(utf8));
                insertWords->bindInt64(2, chunk.key());
                insertWords->bindBlob(3, chunk.value());
                insertWords->step();
            }
        }
    }
    saveCounts();
    setMeta("format", kFormat);
    // The new build number tells other connections that slots were renumbered, and the new version
    // makes their next apply() look at it.
    const qint64 build = meta("build", 0) + 1;
    const qint64 version = meta("version", 0) + 1;
    setMeta("build", build);
    setMeta("version", version);
    // The numbers are taken over only once they are in the file. After a failure commit() has set
    // `version_` to -1, which must stay so that the file is read again.
    if (commit()) {
        build_ = build;
        version_ = version;
    }
}

std::vector<MemorySearchTables::Record> MemorySearchTables::records() {
    std::vector<Record> all(slotCount_);
    if (const Use chunks = statement("SELECT chunk, data FROM memory_search_records WHERE chunk < ?")) {
        // The number of chunks is rounded up: kChunkSlots + 1 slots need two chunks, while exactly
        // kChunkSlots need one. Any chunk past that is left out, which keeps the subtraction below
        // from wrapping.
        chunks->bindInt64(1, (qint64(slotCount_) + kChunkSlots - 1) / kChunkSlots);
        while (chunks->step() == SQLITE_ROW) {
            const size_t first = size_t(chunks->columnInt64(0)) * kChunkSlots;
            const QByteArrayView data = chunks->columnBlob(1);
            // A blob holds a full chunk of records, so the last one is cut at the slot count;
            // otherwise the copy would run past the vector's end.
            const size_t count = std::min(size_t(data.size()) / sizeof(Record), all.size() - first);
            std::memcpy(all.data() + first, data.data(), count * sizeof(Record));
        }
    }
    return all;
}

// Opens and closes a blob of its own and does not use readBlob(), as it is called between writes
// to the same table and must leave no handle open. If the chunk cannot be opened, a default record
// comes back.
MemorySearchTables::Record MemorySearchTables::record(quint32 slot) {
    Record record;
    sqlite3_blob* blob = nullptr;
    if (db_ && sqlite3_blob_open(db_->handle(), "main", kRecords, "data", slot / kChunkSlots, 0, &blob) ==
                   SQLITE_OK) {
        sqlite3_blob_read(blob, &record, kRecordBytes, int(slot % kChunkSlots) * kRecordBytes);
    }
    sqlite3_blob_close(blob);
    return record;
}

template<typename Value> void MemorySearchTables::wholeChunk(const char* table, quint32 chunk, Value* into) {
    // `into` must have room for the column length times kChunkSlots values, whatever part of the
    // chunk is in use. While no column length is fixed, nothing is read or written.
    const size_t count = size_t(std::max(columnLength_, 0)) * kChunkSlots;
    if (count > 0 && !readBlob(table, chunk, 0, into, int(count * sizeof(Value)))) {
        std::fill(into, into + count, Value(0));
    }
}

void MemorySearchTables::columns(quint32 chunk, float* into) {
    wholeChunk(kColumns, chunk, into);
}

void MemorySearchTables::codes(quint32 chunk, qint8* into) {
    wholeChunk(kCodes, chunk, into);
}

void MemorySearchTables::vectors(quint32 chunk, float* into) {
    wholeChunk(kVectors, chunk, into);
}

// The word has to be in the form tokenize() gives. The slots come in ascending order and without
// repeats, as each slot adds its distinct words once, but dead ones are among them.
std::vector<quint32> MemorySearchTables::slotsWithWord(const QString& word) {
    std::vector<quint32> slots;
    if (const Use chunks = statement(kWordSlots)) {
        chunks->bindText(1, word);
        while (chunks->step() == SQLITE_ROW) {
            // Turns places back into slot numbers: places 0 and 5 of chunk 2 become 2 ×
            // kChunkSlots and 2 × kChunkSlots + 5.
            const quint32 first = quint32(chunks->columnInt64(0)) * kChunkSlots;
            const QByteArrayView data = chunks->columnBlob(1);
            for (qsizetype at = 0; at + 2 <= data.size(); at += 2) {
                quint16 place = 0;
                std::memcpy(&place, data.data() + at, 2);
                slots.push_back(first + place);
            }
        }
    }
    return slots;
}

std::optional<QList<float>> MemorySearchTables::otherVector(quint32 slot) {
    const Use kept = statement(kOtherVector);
    if (!kept) {
        return std::nullopt;
    }
    kept->bindInt64(1, slot);
    if (kept->step() != SQLITE_ROW) {
        return std::nullopt;
    }
    const QByteArrayView data = kept->columnBlob(0);
    QList<float> values(data.size() / qsizetype(sizeof(float)));
    // Copied out because the view does not outlast the statement's next use, and by bytes because
    // a blob's data need not be aligned for floats.
    std::memcpy(values.data(), data.data(), size_t(values.size()) * sizeof(float));
    return values;
}

// Reads the row from `memories` itself, by rowid and not by slot, so it gives the present text
// even when the slots are behind. A missing row and one that does not decode both give nothing.
std::optional<AdvancedMemoryEntry> MemorySearchTables::entry(qint64 row) {
    const Use read = statement(kEntryColumns);
    if (!read) {
        return std::nullopt;
    }
    read->bindInt64(1, row);
    return read->step() == SQLITE_ROW ? SQLiteMemoryDB::readEntry(*read) : std::nullopt;
}

} // namespace tolva
