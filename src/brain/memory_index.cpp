#include "brain/memory_index.h"

#include "brain/memory_ranking.h"
#include "brain/text_embedder.h"
#include "core/uuid_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tolva {

namespace {

// Whether row a comes before row b in the table's newest-first order.
bool newerThan(const MemoryIndex::Row& a, const MemoryIndex::Row& b) {
    return a.unixTimestamp > b.unixTimestamp ||
           (a.unixTimestamp == b.unixTimestamp && a.stored.rowId > b.stored.rowId);
}

// The blocks start at the first cache line inside their storage, so that the
// lanes of one element fill one line and no more: floats of slack in front.
constexpr size_t kCacheLine = 64;
constexpr size_t kAlignmentSlack = kCacheLine / sizeof(float);

size_t alignmentOffset(const float* data) {
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    return ((kCacheLine - address % kCacheLine) % kCacheLine) / sizeof(float);
}

template <typename Blocks>
auto alignedBlocks(Blocks& blocks) {
    return blocks.data() + alignmentOffset(blocks.data());
}

// Makes room for `floats` of blocks, moving them to the aligned start of the
// new storage when it moved.
void growBlocks(std::vector<float>& blocks, size_t floats) {
    const size_t used = blocks.empty() ? 0 : blocks.size() - kAlignmentSlack;
    if (floats <= used) {
        return;
    }
    const size_t before = alignmentOffset(blocks.data());
    blocks.resize(kAlignmentSlack + floats, 0.0f);
    const size_t after = alignmentOffset(blocks.data());
    if (used > 0 && before != after) {
        std::memmove(blocks.data() + after, blocks.data() + before, used * sizeof(float));
    }
}

} // namespace

void MemoryIndex::load(const QList<StoredMemoryRow>& rows, std::optional<qint64> dataVersion) {
    rows_.clear();
    terms_.clear();
    order_.clear();
    slotsById_.clear();
    slotsByWord_.clear();
    blocks_.clear();
    codes_.clear();
    blockLength_ = -1;
    dead_ = 0;
    rows_.reserve(rows.size());
    terms_.reserve(rows.size());
    order_.reserve(rows.size());
    for (const StoredMemoryRow& row : rows) {
        add(row, false);
    }
    loaded_ = true;
    dataVersion_ = dataVersion;
}

void MemoryIndex::add(const StoredMemoryRow& stored, bool atItsPlace) {
    const quint32 slot = quint32(rows_.size());
    const AdvancedMemoryEntry& entry = stored.entry;
    Terms terms;
    terms.referenceSeconds = entry.timestamp.referenceSeconds();
    terms.boost = MemoryRanking::importanceBoost(entry.importance);
    terms.use = MemoryRanking::useBoost(entry.accessCount);
    if (const auto& vector = entry.vector) {
        terms.length = qint32(vector->size());
        terms.norm = vectorNorm(vector->constData(), vector->size());
        if (blockLength_ < 0 && !vector->isEmpty()) {
            blockLength_ = vector->size();
        }
        // A product of an infinite value with a zero is not zero: such a vector
        // is multiplied out in full, element by element.
        const bool finite = std::all_of(vector->begin(), vector->end(), [](float value) { return std::isfinite(value); });
        if (vector->size() == blockLength_ && finite) {
            const size_t length = size_t(blockLength_);
            const size_t block = size_t(slot) / kLanes;
            const size_t lane = size_t(slot) % kLanes;
            growBlocks(blocks_, (block + 1) * length * kLanes);
            float* const base = alignedBlocks(blocks_) + block * length * kLanes + lane;
            for (size_t i = 0; i < length; ++i) {
                base[i * kLanes] = (*vector)[qsizetype(i)];
            }
            terms.inBlocks = true;
            float largest = 0;
            for (const float value : *vector) {
                largest = std::max(largest, std::abs(value));
            }
            codes_.resize((size_t(slot) + 1) * length, 0);
            if (largest > 0) {
                terms.codeScale = largest / 127.0f;
                qint8* const codes = codes_.data() + size_t(slot) * length;
                for (size_t i = 0; i < length; ++i) {
                    const long code = std::lrint((*vector)[qsizetype(i)] / terms.codeScale);
                    codes[i] = qint8(std::clamp(code, -127L, 127L));
                    terms.codeMagnitude += std::abs(qint32(codes[i]));
                }
            }
        }
    }
    const QSet<QString> words = MemoryRanking::tokenize(entry.content);
    terms.wordCount = qint32(words.size());
    for (const QString& word : words) {
        slotsByWord_[word].push_back(slot);
    }
    if (stored.canonicalId) {
        slotsById_[entry.id].push_back(slot);
    }
    rows_.push_back(Row{stored, entry.timestamp.unixSeconds()});
    // Nothing writes to the row's vector, so its elements stay where they are.
    if (const auto& vector = rows_.back().stored.entry.vector) {
        terms.vector = vector->constData();
    }
    terms_.push_back(terms);
    if (!atItsPlace) {
        order_.push_back(slot);
        return;
    }
    const auto place = std::lower_bound(order_.begin(), order_.end(), slot, [this](quint32 a, quint32 b) {
        return newerThan(rows_[a], rows_[b]);
    });
    order_.insert(place, slot);
}

template <typename Change>
void MemoryIndex::forEachCanonical(const QUuid& id, Change change) {
    const auto found = slotsById_.constFind(id);
    if (found == slotsById_.constEnd()) {
        return;
    }
    for (const quint32 slot : *found) {
        if (terms_[slot].live) {
            change(slot);
        }
    }
}

void MemoryIndex::kill(quint32 slot) {
    Terms& terms = terms_[slot];
    if (!terms.live) {
        return;
    }
    terms.live = false;
    ++dead_;
    order_.erase(std::find(order_.begin(), order_.end(), slot));
}

void MemoryIndex::insert(const StoredMemoryRow& row) {
    if (row.canonicalId) {
        remove(row.entry.id);
    }
    add(row, true);
}

void MemoryIndex::remove(const QUuid& id) {
    std::vector<quint32> slots;
    forEachCanonical(id, [&](quint32 slot) { slots.push_back(slot); });
    for (const quint32 slot : slots) {
        kill(slot);
    }
    compactIfSparse();
}

void MemoryIndex::setImportance(const QUuid& id, MemoryImportance importance) {
    forEachCanonical(id, [&](quint32 slot) {
        rows_[slot].stored.entry.importance = importance;
        terms_[slot].boost = MemoryRanking::importanceBoost(importance);
    });
}

void MemoryIndex::recordAccess(const QUuid& id, Date time) {
    forEachCanonical(id, [&](quint32 slot) {
        AdvancedMemoryEntry& entry = rows_[slot].stored.entry;
        // The column is read back as a 32-bit integer, which wraps.
        entry.accessCount = qint32(quint32(entry.accessCount) + 1u);
        entry.lastAccessed = Date::fromUnixSeconds(time.unixSeconds());
        terms_[slot].use = MemoryRanking::useBoost(entry.accessCount);
    });
}

void MemoryIndex::retain(const QSet<qint64>& rowIds) {
    std::vector<quint32> gone;
    for (const quint32 slot : order_) {
        if (!rowIds.contains(rows_[slot].stored.rowId)) {
            gone.push_back(slot);
        }
    }
    for (const quint32 slot : gone) {
        kill(slot);
    }
    compactIfSparse();
}

void MemoryIndex::compactIfSparse() {
    if (dead_ < 64 || dead_ < qsizetype(order_.size())) {
        return;
    }
    QList<StoredMemoryRow> live;
    live.reserve(qsizetype(order_.size()));
    for (const quint32 slot : order_) {
        live.append(rows_[slot].stored);
    }
    load(live, dataVersion_);
}

void MemoryIndex::countSharedWords(const QSet<QString>& words, std::vector<quint32>& counts) const {
    counts.assign(rows_.size(), 0);
    for (const QString& word : words) {
        const auto found = slotsByWord_.constFind(word);
        if (found == slotsByWord_.constEnd()) {
            continue;
        }
        for (const quint32 slot : *found) {
            ++counts[slot];
        }
    }
}

void MemoryIndex::dotProducts(const float* query, const std::vector<quint32>& elements,
                              std::vector<float>& dots) const {
    dots.resize(rows_.size());
    const size_t length = size_t(std::max<qsizetype>(blockLength_, 0));
    const size_t blocks = length && !blocks_.empty() ? (blocks_.size() - kAlignmentSlack) / (length * kLanes) : 0;
    const float* const aligned = alignedBlocks(blocks_);
    for (size_t block = 0; block < blocks; ++block) {
        const float* const values = aligned + block * length * kLanes;
        // Each lane's sum is its own chain in element order, as dotProduct()
        // adds it, so the bits are the same; the lanes only run side by side.
        // Leaving out a zero product changes nothing: the sum starts at +0 and
        // never becomes -0, and adding a zero of either sign to anything else
        // gives it back.
        float sums[kLanes] = {};
        for (const quint32 i : elements) {
            const float q = query[i];
            const float* const lanes = values + size_t(i) * kLanes;
            for (int lane = 0; lane < kLanes; ++lane) {
                sums[lane] += lanes[lane] * q;
            }
        }
        const size_t first = block * kLanes;
        for (size_t lane = 0; lane < kLanes && first + lane < dots.size(); ++lane) {
            dots[first + lane] = sums[lane];
        }
    }
}

} // namespace tolva
