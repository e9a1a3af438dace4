#pragma once

#include "brain/advanced_memory_entry.h"
#include "brain/memory_index.h"

#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace tolva {

// The limits and weights of the tiered memory.
struct AdvancedMemoryStoreConfig {
    int maxSessionEntries = 100;
    int maxProjectEntries = 1000;
    int maxGlobalEntries = 500;
    // Kept for the consolidation that is yet to come; nothing reads it.
    int consolidationThreshold = 800;
    float vectorWeight = 0.6f;
    float keywordWeight = 0.25f;
    float recencyWeight = 0.15f;
    int defaultTopK = 5;
    // Below it, maximal marginal relevance takes no further memory.
    float minRelevanceScore = 0.1f;

    bool operator==(const AdvancedMemoryStoreConfig&) const = default;
};

// How memories are ranked for a query. All arithmetic is in 32-bit floats, in a
// fixed order, so that every way of computing a score gives the same bits.
namespace MemoryRanking {

// The query's weight on relevance against likeness to what is already chosen.
inline constexpr float kMMRLambda = 0.7f;

// The distinct words of a text, segmented as the embedder segments them, lower-cased.
QSet<QString> tokenize(const QString& text);

// min(1, |C ∩ Q| / sqrt(|Q| × |C|)), 0 when either set is empty.
inline float keywordScore(qsizetype sharedWords, qsizetype queryWords, qsizetype contentWords) {
    if (queryWords == 0 || contentWords == 0) {
        return 0;
    }
    return std::min(1.0f, float(sharedWords) / std::sqrt(float(queryWords) * float(contentWords)));
}
float keywordScore(const QSet<QString>& queryWords, const QString& content);

// The parts of the relevance that do not depend on the query, so that a search
// over rows kept from earlier adds the same values in the same order.
inline float importanceBoost(MemoryImportance importance) {
    switch (importance) {
    case MemoryImportance::low:
        return -0.05f;
    case MemoryImportance::normal:
        return 0.0f;
    case MemoryImportance::high:
        return 0.15f;
    case MemoryImportance::pinned:
        return 0.3f;
    }
    return 0.0f;
}
inline float useBoost(qint64 accessCount) {
    return accessCount > 0 ? 0.05f * std::log2(float(accessCount + 1)) : 0.0f;
}
// Days from `then` to `now`, both as Date::referenceSeconds().
inline float ageInDays(double now, double then) {
    return float(now - then) / 3600.0f / 24.0f;
}
inline float combinedRelevance(const AdvancedMemoryStoreConfig& config, std::optional<float> cosine,
                               float keyword, float ageDays, float boost, float use) {
    const float v = cosine ? *cosine * config.vectorWeight : 0.0f;
    const float kw = keyword * config.keywordWeight;
    const float r = (1.0f / (ageDays + 1.0f)) * config.recencyWeight;
    float score = ((kw + v) + r) + boost;
    score += use;
    return score >= 0 ? score : 0.0f; // negative or NaN
}

// The hybrid relevance: weighted vector similarity (none when the query or the
// entry has no vector) and keyword score, recency by age in days, the
// importance boost and past use; never below 0.
float relevance(const AdvancedMemoryStoreConfig& config, std::optional<float> cosine, float keywordScore,
                Date now, const AdvancedMemoryEntry& entry);

// One memory a search returned, pointing into what it searched.
struct Hit {
    const AdvancedMemoryEntry* entry = nullptr;
    float score = 0;
};

// What one search looks at: the session entries and the rows of the indexes,
// gathered in this order (session, then each index newest first).
struct SearchInput {
    const AdvancedMemoryStoreConfig& config;
    std::optional<QList<float>> queryVector;
    QSet<QString> queryWords;
    Date now;
    int topK = 0;
    const QList<AdvancedMemoryEntry>* session = nullptr;
    std::vector<const MemoryIndex*> indexes;
};

// The buffers one search fills, kept by the caller so that the searches after
// the first allocate next to nothing; between searches they mean nothing.
struct SearchScratch {
    // A candidate as the re-ranking sees it, by rank.
    struct Ranked {
        // A session entry's; an index's candidate is read when it is chosen.
        const AdvancedMemoryEntry* entry = nullptr;
        const MemoryIndex* index = nullptr;
        quint32 slot = 0;
        const float* vector = nullptr;
        qsizetype length = -1; // -1: no vector
        float norm = 0;
        float relevance = 0;
        // At most the greatest likeness to the first `compared` chosen ones, and
        // that greatest likeness itself when `settled`.
        float likest = 0;
        quint32 compared = 0;
        bool settled = true;
        // Its likeness may first be bounded from a quick product: of its codes
        // (MemoryIndex::Terms) when it has them, else of its vector.
        bool quick = false;
        const qint8* codes = nullptr;
        float codeScale = 0;
        qint32 codeMagnitude = 0;
        bool taken = false;
    };
    // The session entries', then each index's by slot.
    std::vector<float> relevance;
    // Relevance and place of every candidate (the session entries, then each
    // index's slots), in one number: the relevance orders them, the gathering
    // order what it leaves equal.
    std::vector<quint64> keys;
    // The keys bucketed by their highest bits, greatest first, and the bucket sizes.
    std::vector<quint64> bucketed;
    std::vector<quint32> buckets;
    std::vector<Ranked> ranked;
    // By rank, of each candidate reached: kMMRLambda × its relevance, and that
    // less (1 − kMMRLambda) × the greatest likeness known so far to a chosen one
    // (−∞ once it is taken). The scan of each choice passes over most
    // candidates on these alone.
    std::vector<float> bounds;
    std::vector<float> ceilings;
    std::vector<quint32> chosen;
    std::vector<float> dots;
    std::vector<quint32> sharedWords;
    std::vector<quint32> queryElements;

    // Makes room for a search over `candidates` slots and session entries, so
    // that the first search finds its buffers as the later ones do.
    void reserve(size_t candidates);
};

// Scores every candidate, orders them by score (equal scores in gathering
// order) and re-ranks them with maximal marginal relevance: the best first,
// then each time the one whose relevance, less its likeness to those chosen,
// is greatest, until `topK` are chosen or the next falls below the minimum
// relevance. Only as much of the order is sorted, and only as many likenesses
// are computed, as the choice needs.
QList<Hit> search(const SearchInput& input, SearchScratch& scratch);
QList<Hit> search(const SearchInput& input);

} // namespace MemoryRanking

} // namespace tolva
