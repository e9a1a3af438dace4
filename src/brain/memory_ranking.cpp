#include "brain/memory_ranking.h"

#include "brain/text_embedder.h"
#include "core/processor_features.h"

#include <QVarLengthArray>
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolva {

namespace MemoryRanking {

QSet<QString> tokenize(const QString& text) {
    const QStringList words = embeddingWords(text);
    return QSet<QString>(words.begin(), words.end());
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
    return combinedRelevance(config, cosine, keyword,
                             ageInDays(now.referenceSeconds(), entry.timestamp.referenceSeconds()),
                             importanceBoost(entry.importance), useBoost(entry.accessCount));
}

namespace {

using Ranked = SearchScratch::Ranked;

// The relevance in the high half, so that the greater key ranks first, and the
// place in the low. Relevance is never negative, so its bits order as the
// numbers do; the zero of either sign counts as one, as it compares.
quint64 rankKey(float relevance, quint32 place) {
    const float value = relevance == 0 ? 0.0f : relevance;
    return (quint64(std::bit_cast<quint32>(value)) << 32) | quint64(place);
}

quint32 placeOf(quint64 key) {
    return quint32(key);
}

quint32 relevanceBitsOf(quint64 key) {
    return quint32(key >> 32);
}

// The candidate's vector: a session entry's at hand, an index's read when first
// asked for.
const float* valuesOf(const Ranked& candidate) {
    if (candidate.vector || !candidate.index) {
        return candidate.vector;
    }
    return candidate.index->vector(candidate.slot).data();
}

float likeness(const Ranked& a, const Ranked& b) {
    if (a.length < 0 || b.length < 0 || a.length != b.length || a.length == 0) {
        return 0;
    }
    return cosineFromParts(dotProduct(valuesOf(a), valuesOf(b), a.length), a.norm, b.norm);
}

// Σ aᵢbᵢ in sixteen running sums side by side: several times faster than
// dotProduct(), but rounded otherwise.
float quickDotProduct(const float* a, const float* b, qsizetype count) {
    constexpr qsizetype kSums = 16;
    float sums[kSums] = {};
    qsizetype i = 0;
    for (; i + kSums <= count; i += kSums) {
        for (qsizetype j = 0; j < kSums; ++j) {
            sums[j] += a[i + j] * b[i + j];
        }
    }
    float total = 0;
    for (; i < count; ++i) {
        total += a[i] * b[i];
    }
    for (const float sum : sums) {
        total += sum;
    }
    return total;
}

constexpr size_t kPrefetchAhead = 4;

void prefetch(const Ranked& candidate) {
    const char* const bytes = candidate.codes ? reinterpret_cast<const char*>(candidate.codes)
                                              : reinterpret_cast<const char*>(candidate.vector);
    if (!bytes) {
        return;
    }
    const qsizetype size = candidate.length * qsizetype(candidate.codes ? sizeof(qint8) : sizeof(float));
    for (qsizetype offset = 0; offset < size; offset += 64) {
        __builtin_prefetch(bytes + offset);
    }
}

#if defined(__x86_64__)
// Sixteen products a step, eight sums side by side: a search's first
// comparison of thousands of candidates is mostly this.
__attribute__((target("avx2"))) qint32 codeProductBySixteen(const qint8* a, const qint8* b, qsizetype count,
                                                            qsizetype& done) {
    __m256i sums = _mm256_setzero_si256();
    qsizetype i = 0;
    for (; i + 16 <= count; i += 16) {
        // Sixteen bytes widened to 16 bits with their signs.
        const __m256i x = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
        const __m256i y = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        sums = _mm256_add_epi32(sums, _mm256_madd_epi16(x, y));
    }
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4e));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xb1));
    done = i;
    return _mm_cvtsi128_si32(half);
}

const bool kHasAvx2 = processorHasAvx2();
#endif

// Σ aᵢbᵢ of two code vectors, exact: sixteen products at a time where the
// processor can, each pair of them summed in 32 bits.
qint32 codeProduct(const qint8* a, const qint8* b, qsizetype count) {
    qsizetype i = 0;
    qint32 sum = 0;
#if defined(__x86_64__)
    if (kHasAvx2) {
        sum = codeProductBySixteen(a, b, count, i);
    }
#endif
#if defined(__SSE2__)
    __m128i sums = _mm_setzero_si128();
    // Bytes widened to 16 bits with their signs: each put in the upper half of
    // its lane, then shifted down.
    const auto low = [](__m128i bytes) { return _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8); };
    const auto high = [](__m128i bytes) { return _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8); };
    for (; i + 16 <= count; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        sums = _mm_add_epi32(sums, _mm_madd_epi16(low(x), low(y)));
        sums = _mm_add_epi32(sums, _mm_madd_epi16(high(x), high(y)));
    }
    alignas(16) qint32 lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    sum += lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
    for (; i < count; ++i) {
        sum += qint32(a[i]) * qint32(b[i]);
    }
    return sum;
}

// Bounds on likeness(a, b) from a product quicker than dotProduct(): none
// when the two do not allow one.
struct LikenessBounds {
    double low = 0;
    double high = 0;
};
// How far likeness() of two vectors of `length` elements, as worked out in
// floats, may lie from the true cosine of their angle. Each sum of products,
// dotProduct()'s and any other, is within γₙ = nu/(1 − nu) (u = 2⁻²⁴) of the
// true one relative to Σ|aᵢbᵢ|, which is at most the product of the norms; the
// divisions by the norms add a rounding each. Twice that, to spare the
// rounding of the norms themselves.
double likenessRounding(qsizetype length) {
    const double unit = 1.0 / 16777216.0;
    const double gamma = double(length) * unit / (1 - double(length) * unit);
    return 4 * gamma + 4 * unit + 1e-6;
}

// Whether likeness(a, b) may be bounded from a quick product: both allow it
// (allowsQuickLikeness()), at the same length.
bool allowQuickLikeness(const Ranked& a, const Ranked& b) {
    return a.quick && b.quick && a.length == b.length;
}

// Bounds on likeness(a, b) from quickDotProduct() of their vectors, for two
// that allowQuickLikeness().
LikenessBounds vectorLikeness(const Ranked& a, const Ranked& b) {
    const double norms = double(a.norm * b.norm); // as cosineFromParts() forms it
    const double rounding = likenessRounding(a.length);
    const double approximate = double(quickDotProduct(valuesOf(a), valuesOf(b), a.length)) / norms;
    return LikenessBounds{approximate - rounding, approximate + rounding};
}

std::optional<LikenessBounds> quickLikeness(const Ranked& a, const Ranked& b) {
    if (!allowQuickLikeness(a, b)) {
        return std::nullopt;
    }
    const double length = double(a.length);
    const double norms = double(a.norm * b.norm); // as cosineFromParts() forms it
    const double rounding = likenessRounding(a.length);
    // The integer sum stays within 32 bits: each product is at most 127².
    if (a.codes && b.codes && a.length <= (qsizetype(1) << 17)) {
        // With xᵢ = s·Xᵢ + dᵢ, |dᵢ| ≤ e·s and likewise for y, Σxᵢyᵢ lies within
        // sₓs_y·(e·(Σ|Xᵢ| + Σ|Yᵢ|) + e²n) of sₓs_y·ΣXᵢYᵢ, which is exact in integers.
        const qint32 sum = codeProduct(a.codes, b.codes, a.length);
        const double e = 0.5001; // a half, and the rounding of xᵢ / s
        const double scales = double(a.codeScale) * double(b.codeScale);
        const double approximate = scales * double(sum) / norms;
        const double margin =
            scales * (e * double(a.codeMagnitude + b.codeMagnitude) + e * e * length) / norms + rounding;
        return LikenessBounds{approximate - margin, approximate + margin};
    }
    return vectorLikeness(a, b);
}

// Whether likeness() may be bounded from quickDotProduct(): finite values, and
// norms far from where products underflow or overflow.
bool allowsQuickLikeness(qsizetype length, float norm, bool finite) {
    return length > 0 && finite && norm >= 1e-10f && norm <= 1e10f;
}

// Where the candidates come from, by place: the session entries, then each
// index's slots.
class Gathering {
public:
    Gathering(const SearchInput& input, const SearchScratch& scratch) : input_(input), scratch_(scratch) {}

    // Appends one index's slots; they take the places from `firstPlace` on, and
    // their relevances lie from `relevanceBase` on, by slot.
    void addIndex(const MemoryIndex& index, quint32 firstPlace, size_t relevanceBase) {
        sources_.push_back(Source{&index, firstPlace, relevanceBase});
    }

    Ranked at(quint32 place) const {
        Ranked candidate;
        const qsizetype sessionCount = input_.session ? input_.session->size() : 0;
        if (place < quint32(sessionCount)) {
            const AdvancedMemoryEntry& entry = (*input_.session)[place];
            candidate.entry = &entry;
            if (entry.vector) {
                candidate.vector = entry.vector->constData();
                candidate.length = entry.vector->size();
                candidate.norm = vectorNorm(candidate.vector, candidate.length);
                const bool finite = std::all_of(entry.vector->begin(), entry.vector->end(),
                                                [](float value) { return std::isfinite(value); });
                candidate.quick = allowsQuickLikeness(candidate.length, candidate.norm, finite);
            }
            candidate.relevance = scratch_.relevance[place];
            return candidate;
        }
        const Source& source = sourceOf(place);
        const quint32 slot = place - source.firstPlace;
        const MemoryIndex::Terms& terms = source.index->terms()[slot];
        candidate.index = source.index;
        candidate.slot = slot;
        // Its vector is read only if a likeness needs it: most are bounded from
        // its codes alone.
        if (terms.length >= 0) {
            candidate.length = terms.length;
            candidate.norm = terms.norm;
            candidate.quick = allowsQuickLikeness(candidate.length, candidate.norm, terms.inColumns);
            if (const MemoryIndex::Codes codes = source.index->codes(slot); candidate.quick && codes.values) {
                candidate.codes = codes.values;
                candidate.codeScale = codes.scale;
                candidate.codeMagnitude = codes.magnitude;
            }
        }
        candidate.relevance = scratch_.relevance[source.relevanceBase + slot];
        return candidate;
    }

    // Asks for what at(place) reads, ahead of it.
    void prefetch(quint32 place) const {
        const qsizetype sessionCount = input_.session ? input_.session->size() : 0;
        if (place < quint32(sessionCount)) {
            return;
        }
        const Source& source = sourceOf(place);
        const quint32 slot = place - source.firstPlace;
        source.index->prefetch(slot);
        __builtin_prefetch(scratch_.relevance.data() + source.relevanceBase + slot);
    }

    // Among candidates of equal relevance, whether the one at `a` comes first:
    // the session entries in their order, then each index's rows newest first.
    bool before(quint32 a, quint32 b) const {
        const qsizetype sessionCount = input_.session ? input_.session->size() : 0;
        if (a < quint32(sessionCount) || b < quint32(sessionCount)) {
            return a < b;
        }
        const Source& from = sourceOf(a);
        const Source& other = sourceOf(b);
        if (&from != &other) {
            return from.firstPlace < other.firstPlace;
        }
        return from.index->newerThan(a - from.firstPlace, b - from.firstPlace);
    }

private:
    struct Source {
        const MemoryIndex* index;
        quint32 firstPlace;
        size_t relevanceBase;
    };

    const Source& sourceOf(quint32 place) const {
        const Source* source = &sources_.front();
        for (const Source& each : sources_) {
            if (each.firstPlace <= place) {
                source = &each;
            }
        }
        return *source;
    }

    const SearchInput& input_;
    const SearchScratch& scratch_;
    QVarLengthArray<Source, 4> sources_;
};

// The relevance of each of one index's rows, by slot, into `relevance`.
void scoreIndex(const SearchInput& input, const MemoryIndex& index, float queryNorm, SearchScratch& scratch,
                float* relevance) {
    index.countSharedWords(input.queryWords, scratch.sharedWords);
    const qsizetype queryLength = input.queryVector ? input.queryVector->size() : -1;
    const float* query = input.queryVector ? input.queryVector->constData() : nullptr;
    const bool blocked = queryLength > 0 && queryLength == index.columnLength();
    if (blocked) {
        index.dotProducts(query, scratch.queryElements, scratch.dots);
    }
    const MemoryIndex::TermsList& terms = index.terms();
    const qsizetype queryWords = input.queryWords.size();
    const double now = input.now.referenceSeconds();
    for (size_t slot = 0; slot < terms.size(); ++slot) {
        const MemoryIndex::Terms& row = terms[slot];
        if (!row.live) {
            continue;
        }
        std::optional<float> cosine;
        if (query && row.length >= 0) {
            float value = 0;
            if (queryLength > 0 && row.length == queryLength) {
                const float dot = blocked && row.inColumns
                                      ? scratch.dots[slot]
                                      : dotProduct(index.vector(quint32(slot)).data(), query, queryLength);
                value = cosineFromParts(dot, queryNorm, row.norm);
            }
            cosine = value;
        }
        const quint32 shared = scratch.sharedWords[slot];
        const float keyword = shared ? keywordScore(qsizetype(shared), queryWords, row.wordCount) : 0.0f;
        relevance[slot] = combinedRelevance(input.config, cosine, keyword,
                                            ageInDays(now, row.referenceSeconds), row.boost, row.use);
    }
}

// The candidates in rank order: the order a stable sort by relevance of all of
// them in gathering order gives. The keys are first spread over buckets by
// their highest bits, in one pass; a bucket is sorted when the re-ranking first
// reaches into it, which it seldom does beyond the first few.
class RankedOrder {
public:
    RankedOrder(SearchScratch& scratch, const Gathering& gathering)
        : scratch_(scratch), gathering_(gathering) {
        const std::vector<quint64>& keys = scratch.keys;
        std::vector<quint32>& counts = scratch.buckets;
        counts.assign(kBuckets, 0);
        for (const quint64 key : keys) {
            ++counts[bucketOf(key)];
        }
        // Greatest bucket first: each count becomes where its bucket starts.
        quint32 start = 0;
        for (size_t bucket = kBuckets; bucket-- > 0;) {
            const quint32 count = counts[bucket];
            counts[bucket] = start;
            start += count;
        }
        scratch.bucketed.resize(keys.size());
        for (const quint64 key : keys) {
            scratch.bucketed[counts[bucketOf(key)]++] = key;
        }
        // Each count is now where the next smaller bucket starts.
        nextBucket_ = kBuckets;
        // Room for every candidate at once: the re-ranking holds references to
        // candidates while it reaches for later ones, which must not move them.
        scratch.ranked.clear();
        scratch.ranked.reserve(keys.size());
        scratch.bounds.clear();
        scratch.bounds.reserve(keys.size());
        scratch.ceilings.clear();
        scratch.ceilings.reserve(keys.size());
    }

    size_t size() const { return scratch_.keys.size(); }
    // The candidate at `rank` (< size()).
    Ranked& at(size_t rank) {
        reach(rank);
        return scratch_.ranked[rank];
    }
    // The scan of each choice passes over thousands of ranks on these alone, so
    // for a candidate made already they are a load and nothing more.
    float bound(size_t rank) {
        reach(rank);
        return scratch_.bounds[rank];
    }
    float& ceiling(size_t rank) {
        reach(rank);
        return scratch_.ceilings[rank];
    }
    // From `rank` on, passes over the candidates made already that a choice
    // whose best is `best` would pass over, eight at a time: those whose ceiling
    // is not above it, as long as their bounds are. Returns the first rank it
    // did not pass over. No ceiling is above its bound, and the bounds fall
    // along the ranks, so a block whose last bound is above the best and whose
    // ceilings are not is passed over whole.
    size_t passOver(size_t rank, float best) const {
#if defined(__SSE2__)
        const float* const bounds = scratch_.bounds.data();
        const float* const ceilings = scratch_.ceilings.data();
        const __m128 limit = _mm_set1_ps(best);
        for (const size_t made = scratch_.bounds.size(); rank + 8 <= made; rank += 8) {
            if (!(bounds[rank + 7] > best)) {
                break;
            }
            const __m128 above = _mm_or_ps(_mm_cmpgt_ps(_mm_loadu_ps(ceilings + rank), limit),
                                           _mm_cmpgt_ps(_mm_loadu_ps(ceilings + rank + 4), limit));
            if (_mm_movemask_ps(above) != 0) {
                break;
            }
        }
#else
        (void)best;
#endif
        return rank;
    }

private:
    static constexpr size_t kGatherAhead = 8;
    // The highest 14 bits of the relevance: 32 buckets to each doubling.
    static constexpr size_t kBuckets = size_t(1) << 14;
    static size_t bucketOf(quint64 key) { return size_t(key >> 49); }

    void reach(size_t rank) {
        // One of each is made with each candidate.
        if (rank >= scratch_.bounds.size()) [[unlikely]] {
            make(rank);
        }
    }
    // Makes the candidates up to `rank`.
    [[gnu::noinline]] void make(size_t rank) {
        while (rank >= scratch_.ranked.size()) {
            const size_t next = scratch_.ranked.size();
            while (next >= sorted_) {
                sortNextBucket();
            }
            // The candidates lie scattered over the slots; they are reached in
            // this order, so the next ones are fetched while this one is made.
            if (next + kGatherAhead < sorted_) {
                gathering_.prefetch(placeOf(scratch_.bucketed[next + kGatherAhead]));
            }
            scratch_.ranked.push_back(gathering_.at(placeOf(scratch_.bucketed[next])));
            // Nothing chosen is compared yet: the ceiling is the bound, less nothing.
            const float bound = kMMRLambda * scratch_.ranked.back().relevance;
            scratch_.bounds.push_back(bound);
            scratch_.ceilings.push_back(bound);
        }
    }

    void sortNextBucket() {
        while (nextBucket_ > 0) {
            --nextBucket_;
            const size_t end = scratch_.buckets[nextBucket_];
            if (end > sorted_) {
                std::sort(scratch_.bucketed.begin() + qsizetype(sorted_),
                          scratch_.bucketed.begin() + qsizetype(end), [this](quint64 a, quint64 b) {
                              const quint32 relevanceA = relevanceBitsOf(a);
                              const quint32 relevanceB = relevanceBitsOf(b);
                              return relevanceA != relevanceB ? relevanceA > relevanceB
                                                              : gathering_.before(placeOf(a), placeOf(b));
                          });
                sorted_ = end;
                return;
            }
        }
    }

    SearchScratch& scratch_;
    const Gathering& gathering_;
    size_t sorted_ = 0;
    size_t nextBucket_ = 0;
};

// A lower bound on the greatest likeness of the candidate to the first
// `compared` chosen ones (taken as at least 0, as the exact reckoning takes
// it), from vectorLikeness() of the pairs that allow it; a pair that does not
// is left out here, so that no exact likeness is worked out twice. None for a
// candidate that allows no quick bound.
std::optional<float> likestFromVectors(RankedOrder& ranked, const Ranked& candidate,
                                       const std::vector<quint32>& chosen) {
    if (!candidate.quick) {
        return std::nullopt;
    }
    double likest = 0;
    for (quint32 n = 0; n < candidate.compared; ++n) {
        if (const Ranked& other = ranked.at(chosen[n]); allowQuickLikeness(candidate, other)) {
            likest = std::max(likest, vectorLikeness(candidate, other).low);
        }
    }
    // Rounded down: a float just below the bound.
    return std::nextafter(float(likest), -std::numeric_limits<float>::infinity());
}

// Maximal marginal relevance over the ranked candidates. A candidate's mmr is
// lambda × relevance − (1 − lambda) × its greatest likeness to a chosen one,
// so it is never above lambda × relevance: once that bound no longer beats the
// best mmr found, no later (less relevant) candidate can, and the scan stops.
// Likenesses are worked out once per pair, and only as far as a candidate is
// still in the running.
QList<Hit> rerank(RankedOrder& ranked, std::vector<quint32>& chosen, int topK, float minRelevance) {
    QList<Hit> hits;
    if (ranked.size() == 0) {
        return hits;
    }
    chosen.clear();
    const auto choose = [&](size_t rank) {
        Ranked& candidate = ranked.at(rank);
        candidate.taken = true;
        ranked.ceiling(rank) = -std::numeric_limits<float>::infinity();
        chosen.push_back(quint32(rank));
        // A row another writer deleted since the index was brought up to the file
        // has no entry left to give.
        if (const AdvancedMemoryEntry* entry =
                candidate.index ? candidate.index->entry(candidate.slot) : candidate.entry) {
            hits.append(Hit{entry, candidate.relevance});
        }
    };
    choose(0);
    size_t remaining = ranked.size() - 1;
    const float spread = 1.0f - kMMRLambda;
    // The candidate of best rank not taken yet.
    size_t firstRemaining = 1;
    while (qsizetype(hits.size()) < topK && remaining > 0) {
        float best = -std::numeric_limits<float>::max();
        std::optional<size_t> winner;
        while (ranked.at(firstRemaining).taken) {
            ++firstRemaining;
        }
        for (size_t rank = firstRemaining; rank < ranked.size(); ++rank) {
            rank = ranked.passOver(rank, best);
            if (rank == ranked.size()) {
                break;
            }
            // The bounds only fall along the ranks: past this one none beats the best.
            const float bound = ranked.bound(rank);
            if (!(bound > best)) {
                break;
            }
            // Taken, or kept from beating the best by a likeness known already.
            if (!(ranked.ceiling(rank) > best)) {
                continue;
            }
            Ranked& candidate = ranked.at(rank);
            // The candidates lie scattered in memory: the next ones are fetched
            // while this one is worked out, those only that the best so far
            // leaves in the running (after the first choices most are put out
            // by their likeness known already, and a fetch for each of them
            // costs more than the scan).
            if (const size_t next = rank + kPrefetchAhead; next < ranked.size()) {
                if (ranked.ceiling(next) > best) {
                    if (const Ranked& ahead = ranked.at(next); ahead.compared < chosen.size()) {
                        prefetch(ahead);
                    }
                }
            }
            bool outOfRunning = false;
            while (candidate.compared < chosen.size()) {
                // The likeness known so far only grows, so once it keeps the
                // candidate from beating the best, the rest need not be worked out.
                if (!(bound - spread * candidate.likest > best)) {
                    outOfRunning = true;
                    break;
                }
                const Ranked& other = ranked.at(chosen[candidate.compared]);
                ++candidate.compared;
                if (const std::optional<LikenessBounds> bounds = quickLikeness(candidate, other)) {
                    // Most candidates are put out of the running by a likeness
                    // known within bounds; only the others need it exact.
                    if (bounds->high <= double(candidate.likest)) {
                        continue; // cannot raise the greatest
                    }
                    candidate.settled = false;
                    // Rounded down: a float just below the bound.
                    const float low =
                        std::nextafter(float(bounds->low), -std::numeric_limits<float>::infinity());
                    candidate.likest = std::max(candidate.likest, low);
                } else {
                    candidate.likest = std::max(candidate.likest, likeness(candidate, other));
                }
            }
            ranked.ceiling(rank) = bound - spread * candidate.likest;
            if (outOfRunning) {
                continue;
            }
            if (!candidate.settled) {
                // Of those the codes leave in the running, most are put out by
                // products of their vectors within their rounding, at a fraction
                // of the cost of exact ones.
                if (const std::optional<float> low = likestFromVectors(ranked, candidate, chosen);
                    low && !(bound - spread * *low > best)) {
                    candidate.likest = std::max(candidate.likest, *low);
                    ranked.ceiling(rank) = bound - spread * candidate.likest;
                    continue;
                }
                float likest = 0;
                for (quint32 n = 0; n < candidate.compared; ++n) {
                    const float similarity = likeness(candidate, ranked.at(chosen[n]));
                    if (similarity > likest) {
                        likest = similarity;
                    }
                }
                candidate.likest = likest;
                candidate.settled = true;
                ranked.ceiling(rank) = bound - spread * candidate.likest;
            }
            const float mmr = bound - spread * candidate.likest;
            if (mmr > best) {
                best = mmr;
                winner = rank;
            }
        }
        const size_t pick = winner ? *winner : firstRemaining;
        Ranked& picked = ranked.at(pick);
        --remaining;
        if (!(picked.relevance >= minRelevance)) {
            picked.taken = true;
            break;
        }
        choose(pick);
    }
    return hits;
}

} // namespace

void SearchScratch::reserve(size_t candidates) {
    // Each one written once, so that its memory is there and not only promised.
    relevance.resize(std::max(relevance.size(), candidates));
    dots.resize(std::max(dots.size(), candidates));
    sharedWords.resize(std::max(sharedWords.size(), candidates));
    bucketed.resize(std::max(bucketed.size(), candidates));
    if (keys.capacity() < candidates) {
        keys.resize(candidates);
        keys.clear();
    }
}

QList<Hit> search(const SearchInput& input, SearchScratch& scratch) {
    const qsizetype queryLength = input.queryVector ? input.queryVector->size() : 0;
    const float* query = input.queryVector ? input.queryVector->constData() : nullptr;
    const float queryNorm = query ? vectorNorm(query, queryLength) : 0.0f;
    // A product with a zero element of the query adds a zero that leaves the
    // sum as it is, so only the other elements are worked through.
    scratch.queryElements.clear();
    for (qsizetype i = 0; i < queryLength; ++i) {
        if (query[i] != 0) {
            scratch.queryElements.push_back(quint32(i));
        }
    }

    const qsizetype sessionCount = input.session ? input.session->size() : 0;
    size_t slots = size_t(sessionCount);
    for (const MemoryIndex* index : input.indexes) {
        slots += index->slotCount();
    }
    scratch.relevance.resize(slots);
    scratch.keys.clear();
    scratch.keys.reserve(slots);
    scratch.ranked.clear();

    Gathering gathering(input, scratch);
    for (qsizetype i = 0; i < sessionCount; ++i) {
        const AdvancedMemoryEntry& entry = (*input.session)[i];
        std::optional<float> cosine;
        if (input.queryVector && entry.vector) {
            cosine = cosineSimilarity(*input.queryVector, *entry.vector);
        }
        const float score =
            relevance(input.config, cosine, keywordScore(input.queryWords, entry.content), input.now, entry);
        scratch.relevance[size_t(i)] = score;
        scratch.keys.push_back(rankKey(score, quint32(i)));
    }
    size_t relevanceBase = size_t(sessionCount);
    for (const MemoryIndex* index : input.indexes) {
        float* const relevance = scratch.relevance.data() + relevanceBase;
        scoreIndex(input, *index, queryNorm, scratch, relevance);
        // The places of an index's slots follow those before it, dead ones
        // included, so that a place and its relevance share their offset.
        const auto firstPlace = quint32(relevanceBase);
        gathering.addIndex(*index, firstPlace, relevanceBase);
        const MemoryIndex::TermsList& terms = index->terms();
        for (quint32 slot = 0; slot < index->slotCount(); ++slot) {
            if (terms[slot].live) {
                scratch.keys.push_back(rankKey(relevance[slot], firstPlace + slot));
            }
        }
        relevanceBase += index->slotCount();
    }
    RankedOrder ranked(scratch, gathering);
    return rerank(ranked, scratch.chosen, input.topK, input.config.minRelevanceScore);
}

QList<Hit> search(const SearchInput& input) {
    SearchScratch scratch;
    return search(input, scratch);
}

} // namespace MemoryRanking

} // namespace tolva
