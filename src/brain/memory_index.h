#pragma once

#include "brain/sqlite_memory_db.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace tolva {

// The decoded rows of one memory database, held so that a search need not read
// and decode every row again: each with its vector's norm and its content's
// words, and an index from word to rows. The owner keeps it current with its own
// writes, and reloads it when another connection has written the file.
class MemoryIndex {
public:
    struct Row {
        StoredMemoryRow stored;
        // The timestamp column as stored, which orders the rows.
        double unixTimestamp = 0;
        // vectorNorm() of the vector, when it has one.
        float norm = 0;
        // Distinct words of the content.
        qsizetype wordCount = 0;
        bool live = true;
        // Its vector is among the blocks dotProducts() reads.
        bool inBlocks = false;
    };

    bool isLoaded() const { return loaded_; }
    // The file's data version the rows were read at.
    const std::optional<qint64>& dataVersion() const { return dataVersion_; }
    // Replaces every row with these, newest first as fetchRows() gives them.
    void load(const QList<StoredMemoryRow>& rows, std::optional<qint64> dataVersion);

    // What the owner's own writes did to the table, applied to the rows.
    // A row written under the canonical text of its id replaces the rows stored
    // under that text, as INSERT OR REPLACE does.
    void insert(const StoredMemoryRow& row);
    void remove(const QUuid& id);
    void setImportance(const QUuid& id, MemoryImportance importance);
    void recordAccess(const QUuid& id, Date time);
    // Drops the rows whose rowids are not among these.
    void retain(const QSet<qint64>& rowIds);

    // Slots of the live rows, newest first (equal timestamps: the later rowid first).
    const std::vector<quint32>& order() const { return order_; }
    const Row& row(quint32 slot) const { return rows_[slot]; }
    // Slots run from 0 below this; dead ones are not in order().
    quint32 slotCount() const { return quint32(rows_.size()); }

    // counts[slot] = how many of `words` the slot's content holds; `counts` is
    // resized to slotCount().
    void countSharedWords(const QSet<QString>& words, std::vector<quint32>& counts) const;

    // The length of the vectors kept side by side for dotProducts(): that of the
    // first vector loaded; -1 before one.
    qsizetype blockLength() const { return blockLength_; }
    // dots[slot] = dotProduct(the slot's vector, query) for every slot whose
    // vector is blockLength() long, the same bits; the others' are not set.
    // `dots` is resized to slotCount(). The query must be blockLength() long.
    void dotProducts(const float* query, std::vector<float>& dots) const;

private:
    void add(const StoredMemoryRow& row, bool atItsPlace);
    // Kills the live rows stored under the canonical text of `id`.
    template <typename Change>
    void forEachCanonical(const QUuid& id, Change change);
    void kill(quint32 slot);
    void compactIfSparse();

    // Vectors of blockLength_, kLanes slots to a block, each block element-major:
    // block b holds element i of slot b × kLanes + lane at (b × length + i) × kLanes
    // + lane, so that one pass over a block adds the lanes' products side by side.
    static constexpr int kLanes = 8;
    std::vector<float> blocks_;
    qsizetype blockLength_ = -1;

    std::vector<Row> rows_;
    std::vector<quint32> order_;
    QHash<QUuid, std::vector<quint32>> slotsById_;
    QHash<QString, std::vector<quint32>> slotsByWord_;
    qsizetype dead_ = 0;
    bool loaded_ = false;
    std::optional<qint64> dataVersion_;
};

} // namespace tolva
