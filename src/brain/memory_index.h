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
    };
    // What scoring reads of a row, kept apart from the rows so that a pass over
    // all of them stays in few cache lines.
    struct Terms {
        // The timestamp as Date::referenceSeconds().
        double referenceSeconds = 0;
        // vectorNorm() of the vector, when it has one.
        float norm = 0;
        // MemoryRanking::importanceBoost() and useBoost() of the entry.
        float boost = 0;
        float use = 0;
        // Distinct words of the content.
        qint32 wordCount = 0;
        // The entry's vector and its length; -1 without one.
        const float* vector = nullptr;
        qint32 length = -1;
        bool live = true;
        // Its vector is among the blocks dotProducts() reads: of blockLength()
        // and finite.
        bool inBlocks = false;
        // For a vector among the blocks: codes() is the vector rounded to whole
        // multiples of `codeScale` in -127 to 127, and this the sum of their magnitudes.
        float codeScale = 0;
        qint32 codeMagnitude = 0;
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
    // By slot, as row().
    const std::vector<Terms>& terms() const { return terms_; }
    // The codes of a slot's vector, when Terms::inBlocks.
    const qint8* codes(quint32 slot) const { return codes_.data() + size_t(slot) * size_t(blockLength_); }
    // Slots run from 0 below this; dead ones are not in order().
    quint32 slotCount() const { return quint32(rows_.size()); }

    // counts[slot] = how many of `words` the slot's content holds; `counts` is
    // resized to slotCount().
    void countSharedWords(const QSet<QString>& words, std::vector<quint32>& counts) const;

    // The length of the vectors kept side by side for dotProducts(): that of the
    // first vector loaded; -1 before one.
    qsizetype blockLength() const { return blockLength_; }
    // dots[slot] = dotProduct(the slot's vector, query) for every slot whose
    // vector is among the blocks, the same bits; the others' are not set. Only
    // the query's `elements` (ascending) are read: the others must be zero, whose
    // products with the finite values of the blocks add nothing. `dots` is
    // resized to slotCount(). The query must be blockLength() long.
    void dotProducts(const float* query, const std::vector<quint32>& elements, std::vector<float>& dots) const;

private:
    void add(const StoredMemoryRow& row, bool atItsPlace);
    // Kills the live rows stored under the canonical text of `id`.
    template <typename Change>
    void forEachCanonical(const QUuid& id, Change change);
    void kill(quint32 slot);
    void compactIfSparse();

    // Finite vectors of blockLength_, kLanes slots to a block, each block
    // element-major: block b holds element i of slot b × kLanes + lane at
    // (b × length + i) × kLanes + lane, so that one pass over a block adds the
    // lanes' products side by side, and the lanes of one element fill one cache line.
    static constexpr int kLanes = 16;
    std::vector<float> blocks_;
    // By slot, blockLength_ to each; zeros for the vectors not among the blocks.
    std::vector<qint8> codes_;
    qsizetype blockLength_ = -1;

    std::vector<Row> rows_;
    std::vector<Terms> terms_;
    std::vector<quint32> order_;
    QHash<QUuid, std::vector<quint32>> slotsById_;
    QHash<QString, std::vector<quint32>> slotsByWord_;
    qsizetype dead_ = 0;
    bool loaded_ = false;
    std::optional<qint64> dataVersion_;
};

} // namespace tolva
