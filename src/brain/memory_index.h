#pragma once

#include "brain/advanced_memory_entry.h"
#include "brain/memory_search_tables.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <unordered_map>
#include <vector>

namespace tolva {

// What a search reads of one memory database, from the search tables kept in the
// file (MemorySearchTables): the numbers of every slot, read whole, and the
// rest as searches ask for it (the posting lists of their words, the element
// columns of their queries, the vectors and entries of their candidates), kept
// until a write changes them. So the first search after a start reads what it
// needs and no more, and those after it read what is new.
//
// Not shared between threads; its owner calls it from one thread at a time.
class MemoryIndex {
public:
    // What scoring reads of a slot, kept apart from the rest so that a pass over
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
        // The vector's length; -1 without one.
        qint32 length = -1;
        bool live = false;
        // Its vector is among the columns dotProducts() reads: of columnLength()
        // and finite.
        bool inColumns = false;
    };
    // A slot's codes as the re-ranking bounds its likeness with them: for a vector
    // among the columns, the vector rounded to whole multiples of `scale` in -127
    // to 127 (columnLength() of them), and the sum of their magnitudes.
    struct Codes {
        const qint8* values = nullptr;
        float scale = 0;
        qint32 magnitude = 0;
    };

    explicit MemoryIndex(const QString& path);
    MemoryIndex(const MemoryIndex&) = delete;
    MemoryIndex& operator=(const MemoryIndex&) = delete;

    bool isOpen() const { return tables_.isOpen(); }
    // Brings the slots up to the file: the first call reads the numbers of every
    // slot, the later ones what writers changed since. Call before a search.
    void refresh();
    // Does what refresh() does and reads ahead what searches read whatever their
    // query: the columns and codes of every chunk, the statements and the pages
    // of the vectors. For the store's opening, so that its first search costs
    // about what a later one does; nothing for a file whose search tables were
    // never made.
    void readAhead();
    // Lets go of the file as the search read it: call when a search is done.
    void finishReading() { tables_.finishReading(); }
    // Counts the uses of the rows a search returned (MemorySearchTables::
    // recordAccess()) and brings the slots up to them; false, and nothing
    // written, before the first refresh().
    bool recordAccess(const QList<std::pair<QUuid, double>>& accesses);

    // Slots run from 0 below this; those not live hold no row.
    quint32 slotCount() const { return quint32(terms_.size()); }
    const std::vector<Terms>& terms() const { return terms_; }
    MemoryTier tier(quint32 slot) const { return tiers_[slot]; }
    // Whether slot a's row comes before b's in the table's newest-first order:
    // the later timestamp, then the later rowid.
    bool newerThan(quint32 a, quint32 b) const {
        return timestamps_[a] > timestamps_[b] || (timestamps_[a] == timestamps_[b] && rows_[a] > rows_[b]);
    }
    // The slot's entry as the table holds it; null when its row has gone since
    // the last refresh(). Stays where it is until the slot changes.
    const AdvancedMemoryEntry* entry(quint32 slot) const;
    // The slot's vector (empty without one); stays where it is until the slot changes.
    const std::vector<float>& vector(quint32 slot) const;
    // The slot's codes; none (null values) for a vector not among the columns.
    Codes codes(quint32 slot) const;

    // counts[slot] = how many of `words` the slot's content holds; `counts` is
    // resized to slotCount().
    void countSharedWords(const QSet<QString>& words, std::vector<quint32>& counts) const;

    // The length of the vectors kept element by element for dotProducts(); -1
    // before the first.
    qsizetype columnLength() const { return tables_.columnLength(); }
    // dots[slot] = dotProduct(the slot's vector, query) for every slot whose
    // vector is among the columns, the same bits; the others' are not set. Only
    // the query's `elements` (ascending) are read: the others must be zero, whose
    // products with the finite values of the columns add nothing. `dots` is
    // resized to slotCount(). The query must be columnLength() long.
    void dotProducts(const float* query, const std::vector<quint32>& elements, std::vector<float>& dots) const;

private:
    void update(const MemorySearchTables::Changes& changes);
    void readAll();
    void take(quint32 slot, const MemorySearchTables::Record& record);
    // The chunk's columns (MemorySearchTables::columns()), read when first asked for.
    const std::vector<float>& columns(quint32 chunk) const;

    mutable MemorySearchTables tables_;
    bool prepared_ = false;
    std::vector<Terms> terms_;
    std::vector<double> timestamps_;
    std::vector<qint64> rows_;
    std::vector<MemoryTier> tiers_;
    std::vector<float> codeScales_;
    std::vector<qint32> codeMagnitudes_;
    // What was read as searches asked for it; a slot's entries go when it changes.
    mutable std::unordered_map<quint32, AdvancedMemoryEntry> entries_;
    mutable std::unordered_map<quint32, std::vector<float>> vectors_;
    // By chunk; an empty one is not read yet.
    mutable std::vector<std::vector<qint8>> codes_;
    mutable QHash<QString, std::vector<quint32>> postings_;
    // By chunk; an empty one is not read yet.
    mutable std::vector<std::vector<float>> columns_;
};

} // namespace tolva
