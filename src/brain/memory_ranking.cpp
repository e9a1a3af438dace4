#include "brain/memory_ranking.h"

#include "brain/text_embedder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolva {

namespace MemoryRanking {

QSet<QString> tokenize(const QString& text) {
    const QStringList words = embeddingWords(text);
    return QSet<QString>(words.begin(), words.end());
}

float keywordScore(qsizetype sharedWords, qsizetype queryWords, qsizetype contentWords) {
    if (queryWords == 0 || contentWords == 0) {
        return 0;
    }
    return std::min(1.0f, float(sharedWords) / std::sqrt(float(queryWords) * float(contentWords)));
}

float keywordScore(const QSet<QString>& queryWords, const QString& content) {
    const QSet<QString> contentWords = tokenize(content);
    qsizetype shared = 0;
    for (const QString& word : queryWords) {
        shared += contentWords.contains(word) ? 1 : 0;
    }
    return keywordScore(shared, queryWords.size(), contentWords.size());
}

float relevance(const AdvancedMemoryStoreConfig& config, std::optional<float> cosine, float keyword, Date now,
                const AdvancedMemoryEntry& entry) {
    const float v = cosine ? *cosine * config.vectorWeight : 0.0f;
    const float kw = keyword * config.keywordWeight;
    const float age = float(now.secondsSince(entry.timestamp)) / 3600.0f / 24.0f;
    const float r = (1.0f / (age + 1.0f)) * config.recencyWeight;
    float boost = 0;
    switch (entry.importance) {
    case MemoryImportance::low:
        boost = -0.05f;
        break;
    case MemoryImportance::normal:
        break;
    case MemoryImportance::high:
        boost = 0.15f;
        break;
    case MemoryImportance::pinned:
        boost = 0.3f;
        break;
    }
    const float use = entry.accessCount > 0 ? 0.05f * std::log2(float(entry.accessCount + 1)) : 0.0f;
    float score = ((kw + v) + r) + boost;
    score += use;
    return score >= 0 ? score : 0.0f; // negative or NaN
}

namespace {

// One memory in the running: its relevance and what likeness needs of it.
struct Candidate {
    const AdvancedMemoryEntry* entry = nullptr;
    const float* vector = nullptr;
    qsizetype length = -1; // -1: no vector
    float norm = 0;
    float relevance = 0;
};

float likeness(const Candidate& a, const Candidate& b) {
    if (a.length < 0 || b.length < 0 || a.length != b.length || a.length == 0) {
        return 0;
    }
    return cosineFromParts(dotProduct(a.vector, b.vector, a.length), a.norm, b.norm);
}

// The candidates of one index, scored in its newest-first order.
void scoreIndex(const SearchInput& input, const MemoryIndex& index, float queryNorm,
                std::vector<quint32>& sharedWords, std::vector<Candidate>& candidates) {
    index.countSharedWords(input.queryWords, sharedWords);
    const std::vector<quint32>& order = index.order();
    const qsizetype queryLength = input.queryVector ? input.queryVector->size() : -1;
    const float* query = input.queryVector ? input.queryVector->constData() : nullptr;

    const qsizetype first = qsizetype(candidates.size());
    candidates.resize(candidates.size() + order.size());
    // By slot: the rows kept side by side get theirs in one pass.
    std::vector<float> dots;
    const bool blocked = queryLength > 0 && queryLength == index.blockLength();
    if (blocked) {
        index.dotProducts(query, dots);
    }
    std::vector<float> cosines(order.size(), 0.0f);
    for (size_t at = 0; at < order.size(); ++at) {
        const MemoryIndex::Row& row = index.row(order[at]);
        const auto& vector = row.stored.entry.vector;
        Candidate& candidate = candidates[size_t(first) + at];
        candidate.entry = &row.stored.entry;
        candidate.norm = row.norm;
        if (vector) {
            candidate.vector = vector->constData();
            candidate.length = vector->size();
            if (queryLength > 0 && vector->size() == queryLength) {
                const float dot = blocked && row.inBlocks ? dots[order[at]]
                                                          : dotProduct(vector->constData(), query, queryLength);
                cosines[at] = cosineFromParts(dot, queryNorm, row.norm);
            }
        }
    }
    for (size_t at = 0; at < order.size(); ++at) {
        const MemoryIndex::Row& row = index.row(order[at]);
        Candidate& candidate = candidates[size_t(first) + at];
        const std::optional<float> cosine =
            input.queryVector && candidate.length >= 0 ? std::optional(cosines[at]) : std::nullopt;
        const float keyword =
            keywordScore(qsizetype(sharedWords[order[at]]), input.queryWords.size(), row.wordCount);
        candidate.relevance = relevance(input.config, cosine, keyword, input.now, row.stored.entry);
    }
}

// The candidates in score order, sorted a stretch at a time as the re-ranking
// reaches further: equal scores keep the gathering order, so the order is the
// one a stable sort of all of them gives.
class RankedOrder {
public:
    explicit RankedOrder(const std::vector<Candidate>& candidates) : candidates_(candidates) {
        positions_.resize(candidates.size());
        for (size_t i = 0; i < positions_.size(); ++i) {
            positions_[i] = quint32(i);
        }
    }

    size_t size() const { return positions_.size(); }
    // The candidate at rank `rank` (< size()).
    quint32 at(size_t rank) {
        if (rank >= sorted_) {
            const size_t end = std::min(positions_.size(), std::max(rank + 1, std::max<size_t>(64, sorted_ * 2)));
            const auto better = [this](quint32 a, quint32 b) {
                const float ra = candidates_[a].relevance;
                const float rb = candidates_[b].relevance;
                return ra > rb || (ra == rb && a < b);
            };
            std::nth_element(positions_.begin() + qsizetype(sorted_), positions_.begin() + qsizetype(end) - 1,
                             positions_.end(), better);
            std::sort(positions_.begin() + qsizetype(sorted_), positions_.begin() + qsizetype(end), better);
            sorted_ = end;
        }
        return positions_[rank];
    }

private:
    const std::vector<Candidate>& candidates_;
    std::vector<quint32> positions_;
    size_t sorted_ = 0;
};

// Maximal marginal relevance over the ranked candidates. A candidate's mmr is
// lambda × relevance − (1 − lambda) × its greatest likeness to a chosen one,
// so it is never above lambda × relevance: once that bound no longer beats the
// best mmr found, no later (less relevant) candidate can, and the scan stops.
// Likenesses are worked out once per pair, and only as far as a candidate is
// still in the running.
QList<Hit> rerank(const std::vector<Candidate>& candidates, int topK, float minRelevance) {
    QList<Hit> hits;
    RankedOrder ranked(candidates);
    if (ranked.size() == 0) {
        return hits;
    }
    std::vector<quint32> chosen;
    // Per rank: taken, the greatest likeness so far, and how many chosen ones it covers.
    std::vector<char> taken(ranked.size(), 0);
    std::vector<float> maxLikeness(ranked.size(), 0.0f);
    std::vector<quint32> compared(ranked.size(), 0);
    const auto choose = [&](size_t rank) {
        const Candidate& candidate = candidates[ranked.at(rank)];
        taken[rank] = 1;
        chosen.push_back(ranked.at(rank));
        hits.append(Hit{candidate.entry, candidate.relevance});
    };
    choose(0);
    size_t remaining = ranked.size() - 1;
    const float lambda = kMMRLambda;
    const float spread = 1.0f - lambda;
    while (qsizetype(hits.size()) < topK && remaining > 0) {
        float best = -std::numeric_limits<float>::max();
        std::optional<size_t> winner;
        std::optional<size_t> firstRemaining;
        for (size_t rank = 1; rank < ranked.size(); ++rank) {
            if (taken[rank]) {
                continue;
            }
            if (!firstRemaining) {
                firstRemaining = rank;
            }
            const Candidate& candidate = candidates[ranked.at(rank)];
            const float bound = lambda * candidate.relevance;
            if (!(bound > best)) {
                break;
            }
            float& likest = maxLikeness[rank];
            quint32& done = compared[rank];
            bool outOfRunning = false;
            while (done < chosen.size()) {
                // The likeness known so far only grows, so once it keeps the
                // candidate from beating the best, the rest need not be worked out.
                if (!(lambda * candidate.relevance - spread * likest > best)) {
                    outOfRunning = true;
                    break;
                }
                const float similarity = likeness(candidate, candidates[chosen[done]]);
                if (similarity > likest) {
                    likest = similarity;
                }
                ++done;
            }
            if (outOfRunning) {
                continue;
            }
            const float mmr = lambda * candidate.relevance - spread * likest;
            if (mmr > best) {
                best = mmr;
                winner = rank;
            }
        }
        const size_t pick = winner ? *winner : *firstRemaining;
        const Candidate& picked = candidates[ranked.at(pick)];
        --remaining;
        if (!(picked.relevance >= minRelevance)) {
            taken[pick] = 1;
            break;
        }
        choose(pick);
    }
    return hits;
}

} // namespace

QList<Hit> search(const SearchInput& input) {
    std::vector<Candidate> candidates;
    const float queryNorm =
        input.queryVector ? vectorNorm(input.queryVector->constData(), input.queryVector->size()) : 0.0f;
    if (input.session) {
        for (const AdvancedMemoryEntry& entry : *input.session) {
            Candidate candidate;
            candidate.entry = &entry;
            if (entry.vector) {
                candidate.vector = entry.vector->constData();
                candidate.length = entry.vector->size();
                candidate.norm = vectorNorm(candidate.vector, candidate.length);
            }
            std::optional<float> cosine;
            if (input.queryVector && entry.vector) {
                cosine = cosineSimilarity(*input.queryVector, *entry.vector);
            }
            candidate.relevance = relevance(input.config, cosine, keywordScore(input.queryWords, entry.content),
                                            input.now, entry);
            candidates.push_back(candidate);
        }
    }
    std::vector<quint32> sharedWords;
    for (const MemoryIndex* index : input.indexes) {
        scoreIndex(input, *index, queryNorm, sharedWords, candidates);
    }
    return rerank(candidates, input.topK, input.config.minRelevanceScore);
}

} // namespace MemoryRanking

} // namespace tolva
