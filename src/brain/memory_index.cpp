#include "brain/memory_index.h"

#include "brain/memory_ranking.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace tolva {

namespace {

constexpr quint32 kChunkSlots = MemorySearchTables::kChunkSlots;

constexpr size_t kLargePage = size_t(2) << 20;

} // namespace

void* allocateInLargePages(size_t bytes) {
    if (bytes < kLargePage) {
        return ::operator new(bytes);
    }
    const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* const block = std::aligned_alloc(kLargePage, rounded);
    if (!block) {
        throw std::bad_alloc();
    }
    // Only advice: where the system keeps large pages for those who ask, it
    // gives them; elsewhere the block stays in small ones.
    (void)madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void freeLargePages(void* block, size_t bytes) {
    if (bytes < kLargePage) {
        ::operator delete(block);
    } else {
        std::free(block);
    }
}

template<typename Value> void MemoryIndex::ChunkBlock<Value>::resize(size_t chunks, size_t size) {
    if (size != chunkValues) {
        values.clear();
        read.clear();
        chunkValues = size;
    }
    if (chunks > read.size()) {
        values.resize(chunks * size);
        read.resize(chunks, false);
    }
}

MemoryIndex::MemoryIndex(const QString& path) : tables_(path) {}

void MemoryIndex::refresh() {
    if (!tables_.isOpen()) {
        return;
    }
    const bool first = !prepared_;
    prepared_ = true;
    const MemorySearchTables::Changes changes = first ? tables_.prepare() : tables_.catchUp();
    if (first) {
        readAll();
        return;
    }
    update(changes);
}

void MemoryIndex::readAhead() {
    // A file never searched is left as it is: its first search makes the tables.
    if (!tables_.isOpen() || !tables_.arePresent()) {
        return;
    }
    refresh();
    if (!prepared_) {
        return;
    }
    // Searches compare every slot, so each chunk with a vector among the
    // columns has its columns read; and the re-ranking of a search reaches into
    // most chunks for codes and vectors.
    for (quint32 slot = 0; slot < slotCount(); ++slot) {
        if (!terms_[slot].inColumns) {
            continue;
        }
        const quint32 chunk = slot / kChunkSlots;
        (void)chunkOf(columns_, chunk, &MemorySearchTables::columns);
        (void)chunkOf(codes_, chunk, &MemorySearchTables::codes);
        (void)chunkOf(vectors_, chunk, &MemorySearchTables::vectors);
        // The rest of the chunk has nothing more to read.
        slot = (chunk + 1) * kChunkSlots - 1;
    }
    tables_.prepareStatements();
    finishReading();
}

bool MemoryIndex::recordAccess(const QList<std::pair<QUuid, double>>& accesses) {
    if (!tables_.isOpen() || !prepared_) {
        return false;
    }
    update(tables_.recordAccess(accesses));
    return true;
}

void MemoryIndex::update(const MemorySearchTables::Changes& changes) {
    if (changes.rebuilt) {
        readAll();
        return;
    }
    if (changes.othersWrote) {
        readRecordsAgain();
        return;
    }
    if (tables_.slotCount() > slotCount()) {
        const size_t count = tables_.slotCount();
        terms_.resize(count);
        timestamps_.resize(count);
        rows_.resize(count);
        tiers_.resize(count);
        codeTerms_.resize(count);
    }
    sizeBlocks();
    for (const auto& [slot, record] : changes.changed) {
        take(slot, record);
        entries_.erase(slot);
        // A slot changed in place kept its vector: a new one takes a new slot.
        if (!record.live) {
            otherVectors_.erase(slot);
        }
    }
    for (const MemorySearchTables::Changes::Added& added : changes.added) {
        for (const QString& word : added.words) {
            // Added slots come after every other, so the lists stay ascending.
            if (const auto found = postings_.find(word); found != postings_.end()) {
                found->push_back(added.slot);
            }
        }
        const quint32 chunk = added.slot / kChunkSlots;
        const quint32 place = added.slot % kChunkSlots;
        if (!terms_[added.slot].inColumns) {
            continue;
        }
        // Columns and vectors of its chunk read before it came are brought up to
        // it; its codes are read again, in place.
        if (columns_.holds(chunk)) {
            float* const values = columns_.at(chunk);
            for (qsizetype element = 0; element < columnLength(); ++element) {
                values[size_t(element) * kChunkSlots + place] = (*added.vector)[element];
            }
        }
        if (vectors_.holds(chunk)) {
            std::copy(added.vector->begin(), added.vector->end(),
                      vectors_.at(chunk) + size_t(place) * size_t(columnLength()));
        }
        if (codes_.holds(chunk)) {
            codes_.read[chunk] = false;
        }
    }
}

void MemoryIndex::readAll() {
    entries_.clear();
    otherVectors_.clear();
    postings_.clear();
    columns_ = {};
    codes_ = {};
    vectors_ = {};
    const std::vector<MemorySearchTables::Record> records = tables_.records();
    terms_.assign(records.size(), Terms{});
    timestamps_.assign(records.size(), 0);
    rows_.assign(records.size(), 0);
    tiers_.assign(records.size(), MemoryTier::project);
    codeTerms_.assign(records.size(), CodeTerms{});
    for (size_t slot = 0; slot < records.size(); ++slot) {
        take(quint32(slot), records[slot]);
    }
    sizeBlocks();
}

void MemoryIndex::readRecordsAgain() {
    const quint32 known = slotCount();
    const std::vector<MemorySearchTables::Record> records = tables_.records();
    if (records.size() < known) {
        // Fewer slots than were read: they were not built again, so the file went
        // back to what it held before (a write that did not reach it).
        readAll();
        return;
    }
    terms_.resize(records.size());
    timestamps_.resize(records.size());
    rows_.resize(records.size());
    tiers_.resize(records.size());
    codeTerms_.resize(records.size());
    for (size_t slot = 0; slot < records.size(); ++slot) {
        take(quint32(slot), records[slot]);
    }
    // Which slots changed is not known here. A slot's vector and words are
    // never changed in place, so only the slots added since (and the chunks
    // they went into) are read again; the entries and posting lists go.
    entries_.clear();
    postings_.clear();
    sizeBlocks();
    const quint32 firstChanged = known / kChunkSlots;
    columns_.forgetFrom(firstChanged);
    codes_.forgetFrom(firstChanged);
    vectors_.forgetFrom(firstChanged);
}

void MemoryIndex::sizeBlocks() {
    const size_t chunks = (size_t(slotCount()) + kChunkSlots - 1) / kChunkSlots;
    const size_t length = size_t(std::max<qsizetype>(columnLength(), 0));
    columns_.resize(chunks, length * kChunkSlots);
    codes_.resize(chunks, length * kChunkSlots);
    vectors_.resize(chunks, length * kChunkSlots);
}

void MemoryIndex::take(quint32 slot, const MemorySearchTables::Record& record) {
    const Date timestamp = Date::fromUnixSeconds(record.unixTimestamp);
    Terms& terms = terms_[slot];
    terms.referenceSeconds = timestamp.referenceSeconds();
    terms.norm = record.norm;
    terms.boost = MemoryRanking::importanceBoost(MemoryImportance(std::clamp<int>(record.importance, 0, 3)));
    terms.use = MemoryRanking::useBoost(record.accessCount);
    terms.wordCount = record.wordCount;
    terms.length = record.length;
    terms.live = record.live != 0;
    terms.inColumns = record.inColumns != 0;
    timestamps_[slot] = record.unixTimestamp;
    rows_[slot] = record.row;
    tiers_[slot] = MemoryTier(std::clamp<int>(record.tier, 0, 2));
    codeTerms_[slot] = CodeTerms{record.codeScale, record.codeMagnitude};
}

const AdvancedMemoryEntry* MemoryIndex::entry(quint32 slot) const {
    if (const auto found = entries_.find(slot); found != entries_.end()) {
        return &found->second;
    }
    std::optional<AdvancedMemoryEntry> read = tables_.entry(rows_[slot]);
    if (!read) {
        return nullptr;
    }
    return &entries_.emplace(slot, std::move(*read)).first->second;
}

std::span<const float> MemoryIndex::vector(quint32 slot) const {
    const Terms& terms = terms_[slot];
    if (terms.length < 0) {
        return {};
    }
    if (terms.inColumns) {
        const float* const chunk = chunkOf(vectors_, slot / kChunkSlots, &MemorySearchTables::vectors);
        return std::span<const float>(chunk + size_t(slot % kChunkSlots) * size_t(terms.length),
                                      size_t(terms.length));
    }
    auto found = otherVectors_.find(slot);
    if (found == otherVectors_.end()) {
        // Of the record's length whatever the file holds: the length is what a
        // comparison reads.
        std::vector<float> values(size_t(terms.length), 0.0f);
        if (const std::optional<QList<float>> read = tables_.otherVector(slot);
            read && read->size() == terms.length) {
            values.assign(read->begin(), read->end());
        }
        found = otherVectors_.emplace(slot, std::move(values)).first;
    }
    return found->second;
}

MemoryIndex::Codes MemoryIndex::codes(quint32 slot) const {
    const CodeTerms& terms = codeTerms_[slot];
    if (!terms_[slot].inColumns || terms.scale <= 0) {
        return {};
    }
    const quint32 chunk = slot / kChunkSlots;
    const qint8* const chunkCodes = chunkOf(codes_, chunk, &MemorySearchTables::codes);
    return Codes{chunkCodes + size_t(slot % kChunkSlots) * size_t(columnLength()), terms.scale,
                 terms.magnitude};
}

void MemoryIndex::prefetch(quint32 slot) const {
    __builtin_prefetch(terms_.data() + slot);
    __builtin_prefetch(codeTerms_.data() + slot);
    if (const quint32 chunk = slot / kChunkSlots; codes_.holds(chunk)) {
        __builtin_prefetch(codes_.values.data() + size_t(chunk) * codes_.chunkValues +
                           size_t(slot % kChunkSlots) * size_t(std::max<qsizetype>(columnLength(), 0)));
    }
}

void MemoryIndex::countSharedWords(const QSet<QString>& words, std::vector<quint32>& counts) const {
    counts.assign(terms_.size(), 0);
    for (const QString& word : words) {
        auto found = postings_.find(word);
        if (found == postings_.end()) {
            found = postings_.insert(word, tables_.slotsWithWord(word));
        }
        for (const quint32 slot : *found) {
            if (slot < counts.size()) {
                ++counts[slot];
            }
        }
    }
}

template<typename Value>
const Value* MemoryIndex::chunkOf(ChunkBlock<Value>& block, quint32 chunk,
                                  void (MemorySearchTables::*read)(quint32, Value*)) const {
    if (!block.holds(chunk)) {
        (tables_.*read)(chunk, block.at(chunk));
        block.read[chunk] = true;
    }
    return block.at(chunk);
}

void MemoryIndex::dotProducts(const float* query, const std::vector<quint32>& elements,
                              std::vector<float>& dots) const {
    const size_t slots = terms_.size();
    dots.resize(slots);
    for (size_t first = 0; first < slots; first += kChunkSlots) {
        const size_t count = std::min<size_t>(kChunkSlots, slots - first);
        float* const sums = dots.data() + first;
        std::fill(sums, sums + count, 0.0f);
        // Each slot's sum is its own chain in element order, as dotProduct() adds
        // it, so the bits are the same; the slots only run side by side. Leaving
        // out a zero product changes nothing: the sum starts at +0 and never
        // becomes -0, and adding a zero of either sign to anything else gives it back.
        const float* const chunk =
            chunkOf(columns_, quint32(first / kChunkSlots), &MemorySearchTables::columns);
        for (const quint32 element : elements) {
            const float q = query[element];
            const float* const values = chunk + size_t(element) * kChunkSlots;
            for (size_t slot = 0; slot < count; ++slot) {
                sums[slot] += values[slot] * q;
            }
        }
    }
}

} // namespace tolva
