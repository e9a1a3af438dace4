#include "brain/memory_index.h"

#include "brain/memory_ranking.h"

#include <algorithm>

namespace tolva {

namespace {

constexpr quint32 kChunkSlots = MemorySearchTables::kChunkSlots;

} // namespace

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
    // columns has its columns read; and most chunks have their codes read by the
    // re-ranking of a search.
    for (quint32 slot = 0; slot < slotCount(); ++slot) {
        if (!terms_[slot].inColumns) {
            continue;
        }
        const quint32 chunk = slot / kChunkSlots;
        if (columns_.size() <= chunk || columns_[chunk].empty()) {
            (void)columns(chunk);
        }
        if (codes_.size() <= chunk || codes_[chunk].empty()) {
            (void)codes(slot);
        }
    }
    tables_.readAhead();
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
    if (tables_.slotCount() > slotCount()) {
        const size_t count = tables_.slotCount();
        terms_.resize(count);
        timestamps_.resize(count);
        rows_.resize(count);
        tiers_.resize(count);
        codeScales_.resize(count);
        codeMagnitudes_.resize(count);
    }
    for (const auto& [slot, record] : changes.changed) {
        take(slot, record);
        entries_.erase(slot);
        // A slot changed in place kept its vector: a new one takes a new slot.
        if (!record.live) {
            vectors_.erase(slot);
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
        // Columns of its chunk read before it came are brought up to it.
        if (chunk < columns_.size() && !columns_[chunk].empty()) {
            std::vector<float>& values = columns_[chunk];
            for (qsizetype element = 0; element < columnLength(); ++element) {
                values[size_t(element) * kChunkSlots + place] = (*added.vector)[element];
            }
        }
        if (chunk < codes_.size()) {
            codes_[chunk].clear();
        }
    }
}

void MemoryIndex::readAll() {
    entries_.clear();
    vectors_.clear();
    postings_.clear();
    columns_.clear();
    codes_.clear();
    const std::vector<MemorySearchTables::Record> records = tables_.records();
    terms_.assign(records.size(), Terms{});
    timestamps_.assign(records.size(), 0);
    rows_.assign(records.size(), 0);
    tiers_.assign(records.size(), MemoryTier::project);
    codeScales_.assign(records.size(), 0);
    codeMagnitudes_.assign(records.size(), 0);
    for (size_t slot = 0; slot < records.size(); ++slot) {
        take(quint32(slot), records[slot]);
    }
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
    codeScales_[slot] = record.codeScale;
    codeMagnitudes_[slot] = record.codeMagnitude;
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

const std::vector<float>& MemoryIndex::vector(quint32 slot) const {
    if (const auto found = vectors_.find(slot); found != vectors_.end()) {
        return found->second;
    }
    std::vector<float> values;
    // Read whole from the slot's row of vectors: gathered from the columns, each
    // element would be a miss of the caches of its own.
    if (terms_[slot].length >= 0) {
        if (const std::optional<QList<float>> read =
                tables_.vector(slot, terms_[slot].length, terms_[slot].inColumns)) {
            values.assign(read->begin(), read->end());
        }
    }
    return vectors_.emplace(slot, std::move(values)).first->second;
}

MemoryIndex::Codes MemoryIndex::codes(quint32 slot) const {
    if (!terms_[slot].inColumns || codeScales_[slot] <= 0) {
        return {};
    }
    const quint32 chunk = slot / kChunkSlots;
    if (codes_.size() <= chunk) {
        codes_.resize(chunk + 1);
    }
    std::vector<qint8>& chunkCodes = codes_[chunk];
    if (chunkCodes.empty()) {
        chunkCodes = tables_.codes(chunk);
    }
    return Codes{chunkCodes.data() + size_t(slot % kChunkSlots) * size_t(columnLength()), codeScales_[slot],
                 codeMagnitudes_[slot]};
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

const std::vector<float>& MemoryIndex::columns(quint32 chunk) const {
    if (columns_.size() <= chunk) {
        columns_.resize(chunk + 1);
    }
    std::vector<float>& values = columns_[chunk];
    if (values.empty()) {
        values = tables_.columns(chunk);
    }
    return values;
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
        const float* const chunk = columns(quint32(first / kChunkSlots)).data();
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
