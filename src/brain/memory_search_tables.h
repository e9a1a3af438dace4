#pragma once

#include "brain/advanced_memory_entry.h"
#include "core/sqlite_database.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolva {

// What a search of a memory.sqlite reads, kept in the file beside its table
// `memories`, so that a search after a start reads only what it needs instead
// of decoding and tokenising every row. Each decodable row has a slot: a record
// of the numbers the score needs, its distinct words in posting lists and its
// vector, once row by row and once element by element, so that a search reads
// only the elements its query has. Slots go in chunks of kChunkSlots.
//
// Triggers on `memories` log every row any writer changes (an older version of
// the application or the sqlite3 shell too); catchUp() brings the slots up to
// the rows from that log. Every connection that keeps slots brings them up and
// empties the log, so each one also notes the tables' version it last read: a
// version moved on by another one means its copy of the slots is behind. The
// table `memories` itself is not changed, so a
// version that knows nothing of these tables still reads and writes the file.
// Data of another format, or that does not match the table, is built again from
// the rows.
//
// Its own connection to the file; not shared between threads.
class MemorySearchTables {
public:
    static constexpr quint32 kChunkSlots = 4096;

    // The numbers of one slot, as the file keeps them.
    struct Record {
        qint64 row = 0;
        // The timestamp column as stored: it orders the rows.
        double unixTimestamp = 0;
        // vectorNorm() of the vector.
        float norm = 0;
        // The vector's length; -1 without one.
        qint32 length = -1;
        // As the column reads back: a 32-bit integer.
        qint32 accessCount = 0;
        // Distinct words of the content.
        qint32 wordCount = 0;
        qint8 importance = 1;
        qint8 tier = 0;
        quint8 live = 0;
        // The vector is among the element columns: of columnLength() and finite.
        quint8 inColumns = 0;
        // For a vector among the columns: its codes (codes()) are the vector
        // rounded to whole multiples of `codeScale` in -127 to 127, and this the
        // sum of their magnitudes.
        float codeScale = 0;
        qint32 codeMagnitude = 0;
    };
    static_assert(sizeof(Record) == 48);

    // What bringing the slots up to the rows changed.
    struct Changes {
        // The slots were built again from every row: nothing read before holds.
        bool rebuilt = false;
        // Another connection brought the slots up since this one last did: the
        // records, posting lists and added slots read before may be behind, and
        // the lists below hold only what this one changed.
        bool othersWrote = false;
        // Slots whose record changed (killed ones included) and slots added,
        // with their records as they are now.
        std::vector<std::pair<quint32, Record>> changed;
        struct Added {
            quint32 slot = 0;
            QSet<QString> words;
            std::optional<QList<float>> vector;
        };
        std::vector<Added> added;
    };

    explicit MemorySearchTables(QString path);
    ~MemorySearchTables();
    MemorySearchTables(const MemorySearchTables&) = delete;
    MemorySearchTables& operator=(const MemorySearchTables&) = delete;

    bool isOpen() const { return db_.has_value(); }
    // Whether the file holds these tables already (made by an earlier prepare()).
    bool arePresent();

    // Creates the tables and triggers where they are missing and brings the
    // slots up to the rows; the first time, and whenever the data does not
    // match the table, from every row. Run after the table `memories` exists.
    Changes prepare();
    // Brings the slots up to what writers logged since.
    Changes catchUp();
    // Prepares the statements a search runs that prepare() did not. Run after
    // prepare().
    void prepareStatements();
    // Counts one more use of each row whose id is among `accesses`, at its time
    // (Unix seconds), as the store records the hits of a search, then brings the
    // slots up to the rows as catchUp() does. Written through this connection, so
    // that what it has read and mapped of the file stays good for the next search.
    Changes recordAccess(const QList<std::pair<QUuid, double>>& accesses);

    quint32 slotCount() const { return slotCount_; }
    // The length of the vectors kept element by element; -1 before the first.
    qint32 columnLength() const { return columnLength_; }

    // Every slot's record, by slot.
    std::vector<Record> records();
    Record record(quint32 slot);
    // The chunk's column vectors element by element into `into`: columnLength()
    // runs of kChunkSlots floats, each element of every slot, zero for the slots
    // whose vector is not among the columns.
    void columns(quint32 chunk, float* into);
    // The codes of the chunk's column vectors into `into`, columnLength() to each
    // slot in slot order, zeros for the others.
    void codes(quint32 chunk, qint8* into);
    // The chunk's column vectors whole into `into`, columnLength() floats to each
    // slot in slot order, zeros for the others.
    void vectors(quint32 chunk, float* into);
    // The slots whose content has the word, ascending.
    std::vector<quint32> slotsWithWord(const QString& word);
    // The vector of a slot whose vector is not among the columns.
    std::optional<QList<float>> otherVector(quint32 slot);
    // The row's entry as the table holds it now.
    std::optional<AdvancedMemoryEntry> entry(qint64 row);
    // Lets go of what reading kept open, which holds the file as it was when it
    // was opened: call when a search is done.
    void finishReading();

private:
    // A prepared statement of the cache, reset again when it goes, so that no
    // statement holds the file's lock past its use.
    class Use {
    public:
        explicit Use(SqliteStatement* statement) : statement_(statement) {}
        ~Use() {
            if (statement_) {
                statement_->reset();
            }
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        explicit operator bool() const { return statement_ != nullptr; }
        SqliteStatement* operator->() const { return statement_; }
        SqliteStatement& operator*() const { return *statement_; }

    private:
        SqliteStatement* statement_;
    };
    // The statement of `sql`, prepared once and kept, its bindings cleared; none
    // when it cannot be prepared.
    Use statement(const char* sql);
    bool createTables();
    bool matchesTheTable();
    void rebuild();
    // Brings the slots up to the logged changes in one transaction, after
    // `writeFirst` when given.
    Changes apply(const std::function<void()>& writeFirst = {});
    void applyRow(qint64 row, bool full, Changes& changes);
    void kill(quint32 slot, Changes& changes);
    void add(qint64 row, const AdvancedMemoryEntry& entry, Changes& changes);
    // The chunk's blobs of the tables that keep one a chunk, made empty when missing.
    void ensureChunk(const char* table, quint32 chunk, int bytes);
    void writeRecord(quint32 slot, const Record& record);
    bool writeBlob(const char* table, qint64 rowid, QByteArrayView bytes, int offset);
    // Reads from a blob through a handle kept until finishReading(); false when
    // the blob is missing or shorter.
    bool readBlob(const char* table, qint64 rowid, int offset, void* into, int bytes);
    // A chunk's blob of one of the tables of columnLength() values to each slot
    // into `into`, zeros where it is missing or shorter.
    template<typename Value> void wholeChunk(const char* table, quint32 chunk, Value* into);
    void saveCounts();
    qint64 meta(const char* key, qint64 absent);
    void setMeta(const char* key, qint64 value);
    // The counts and version as the file holds them, for a connection that
    // may have written since this one last read them; in a transaction.
    void readCounts();
    // Commits the transaction; rolls it back when that fails, and leaves this
    // connection to read the counts again. Whether it was committed.
    bool commit();

    QString path_;
    std::optional<SqliteDatabase> db_;
    // By the address of their text, which is always a literal.
    std::unordered_map<const char*, SqliteStatement> statements_;
    // Open for reading, by table and rowid.
    std::map<std::pair<const char*, qint64>, sqlite3_blob*> blobs_;
    quint32 slotCount_ = 0;
    quint32 deadCount_ = 0;
    qint32 columnLength_ = -1;
    // The file's version of the slots (raised by every change to them) and of
    // their building from every row, as this connection last read or wrote them.
    qint64 version_ = -1;
    qint64 build_ = -1;
};

} // namespace tolva
