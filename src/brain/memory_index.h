#pragma once

#include "brain/advanced_memory_entry.h"
#include "brain/memory_search_tables.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolva {

// Blocks of at least 2 MB in the system's large pages where it gives them, of
// the default heap otherwise.
void* allocateInLargePages(size_t bytes);
void freeLargePages(void* block, size_t bytes);

// An allocator of memory in large pages for the blocks a search reaches into at
// thousands of scattered places: with small pages, most of those reaches would
// first walk the page tables.
template<typename T> struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template<typename U> LargePageAllocator(const LargePageAllocator<U>&) {}
    T* allocate(size_t count) { return static_cast<T*>(allocateInLargePages(count * sizeof(T))); }
    void deallocate(T* values, size_t count) { freeLargePages(values, count * sizeof(T)); }
    // Made without a value: what the blocks hold is read into them before it is
    // read, so writing zeros first would only pass over the memory once more.
    template<typename U> void construct(U* place) { ::new (static_cast<void*>(place)) U; }
    template<typename U, typename... Args> void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
    template<typename U> bool operator==(const LargePageAllocator<U>&) const { return true; }
};

// What a search reads of one memory database, from the search tables kept in the
// file (MemorySearchTables): the numbers of every slot, read whole; the vectors,
// their codes and element columns by chunk, read ahead when the store opens or
// else when a search first asks for them; and the rest as searches ask for it
// (the posting lists of their words, the entries of their candidates), kept
// until a write changes them. So searches after the opening read what is new
// and what their own words and hits need.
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
    // query: the columns, codes and vectors of every chunk, and the statements.
    // For the store's opening, so that its first search costs about what a later
    // one does; nothing for a file whose search tables were never made.
    void readAhead();
    // Lets go of the file as the search read it: call when a search is done.
    void finishReading() { tables_.finishReading(); }
    // Counts the uses of the rows a search returned (MemorySearchTables::
    // recordAccess()) and brings the slots up to them; false, and nothing
    // written, before the first refresh().
    bool recordAccess(const QList<std::pair<QUuid, double>>& accesses);

    using TermsList = std::vector<Terms, LargePageAllocator<Terms>>;

    // Slots run from 0 below this; those not live hold no row.
    quint32 slotCount() const { return quint32(terms_.size()); }
    const TermsList& terms() const { return terms_; }
    MemoryTier tier(quint32 slot) const { return tiers_[slot]; }
    // Whether slot a's row comes before b's in the table's newest-first order:
    // the later timestamp, then the later rowid.
    bool newerThan(quint32 a, quint32 b) const {
        return timestamps_[a] > timestamps_[b] || (timestamps_[a] == timestamps_[b] && rows_[a] > rows_[b]);
    }
    // The slot's entry as the table holds it; null when its row has gone since
    // the last refresh(). Stays where it is until the slot changes.
    const AdvancedMemoryEntry* entry(quint32 slot) const;
    // The slot's vector (empty without one); stays where it is until the next
    // refresh() or recordAccess().
    std::span<const float> vector(quint32 slot) const;
    // The slot's codes; none (null values) for a vector not among the columns.
    Codes codes(quint32 slot) const;
    // Asks the processor for what codes() and the slot's terms read, ahead of them.
    void prefetch(quint32 slot) const;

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
    void dotProducts(const float* query, const std::vector<quint32>& elements,
                     std::vector<float>& dots) const;

private:
    void update(const MemorySearchTables::Changes& changes);
    void readAll();
    // What another connection may have changed, read again: every record, and
    // what searches had read of the slots added since.
    void readRecordsAgain();
    void take(quint32 slot, const MemorySearchTables::Record& record);
    // The values of every chunk of one kind side by side, `chunkValues` to each,
    // each chunk read when first asked for. Sized to the slots before a search,
    // so that what a search holds of it stays where it is.
    template<typename Value> struct ChunkBlock {
        std::vector<Value, LargePageAllocator<Value>> values;
        std::vector<bool> read;
        size_t chunkValues = 0;

        // Room for `chunks` chunks of `size` values; what was read for another
        // size is dropped.
        void resize(size_t chunks, size_t size);
        bool holds(quint32 chunk) const { return chunk < read.size() && read[chunk]; }
        // The chunks from `chunk` on are read again when next asked for.
        void forgetFrom(quint32 chunk) {
            for (size_t c = chunk; c < read.size(); ++c) {
                read[c] = false;
            }
        }
        Value* at(quint32 chunk) { return values.data() + size_t(chunk) * chunkValues; }
    };
    // The chunk's values of `block`, read by `read` when first asked for.
    template<typename Value>
    const Value* chunkOf(ChunkBlock<Value>& block, quint32 chunk,
                         void (MemorySearchTables::*read)(quint32, Value*)) const;
    // Sizes the blocks to the slots and the length of the columns.
    void sizeBlocks();

    mutable MemorySearchTables tables_;
    bool prepared_ = false;
    TermsList terms_;
    std::vector<double> timestamps_;
    std::vector<qint64> rows_;
    std::vector<MemoryTier> tiers_;
    // What codes() gives beside the codes, side by side: a candidate's are
    // read at one place.
    struct CodeTerms {
        float scale = 0;
        qint32 magnitude = 0;
    };
    std::vector<CodeTerms> codeTerms_;
    // What was read as searches asked for it; a slot's entries go when it changes.
    mutable std::unordered_map<quint32, AdvancedMemoryEntry> entries_;
    // The vectors not among the columns, by slot.
    mutable std::unordered_map<quint32, std::vector<float>> otherVectors_;
    mutable QHash<QString, std::vector<quint32>> postings_;
    // A search compares a few thousand candidates' codes and vectors scattered
    // over every chunk: read whole, each one costs a load from memory instead of
    // a walk along the pages of the file's blob.
    mutable ChunkBlock<qint8> codes_;
    mutable ChunkBlock<float> columns_;
    mutable ChunkBlock<float> vectors_;
};

} // namespace tolva
