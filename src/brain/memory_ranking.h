#pragma once

#include "brain/advanced_memory_entry.h"
#include "brain/memory_index.h"

#include <QList>
#include <QSet>
#include <QString>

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
float keywordScore(qsizetype sharedWords, qsizetype queryWords, qsizetype contentWords);
float keywordScore(const QSet<QString>& queryWords, const QString& content);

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

// Scores every candidate, orders them by score (equal scores in gathering
// order) and re-ranks them with maximal marginal relevance: the best first,
// then each time the one whose relevance, less its likeness to those chosen,
// is greatest, until `topK` are chosen or the next falls below the minimum
// relevance. Only as much of the order is sorted, and only as many likenesses
// are computed, as the choice needs.
QList<Hit> search(const SearchInput& input);

} // namespace MemoryRanking

} // namespace tolva
