#pragma once

// The block-wise scanning of a JSON string's text that the reader does on its
// hottest steps, inlined into them: the reader's header uses it for a key.

#include <QChar>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolva::JsonStringRuns {

// A sanitizer would see the reads of whole blocks past a short string's end
// (below) as reads past the text: its builds go byte by byte there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kStringScanReadsWholeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kStringScanReadsWholeBlocks = false;
#else
constexpr bool kStringScanReadsWholeBlocks = true;
#endif
#else
constexpr bool kStringScanReadsWholeBlocks = true;
#endif

// Whether the 16 bytes at `p` lie in the page of p, which is mapped as p is:
// then those past the text's end may be read all the same and left unlooked at.
[[gnu::always_inline]] inline bool blockInPage(const char* p) {
    constexpr std::uintptr_t kPage = 4096;
    return kStringScanReadsWholeBlocks && (reinterpret_cast<std::uintptr_t>(p) % kPage) <= kPage - 16;
}

#if defined(__SSE2__)
// The bytes of the 16 at `p` that end a run of plain string text, as bits.
// `quotes`: which of them are quotes.
[[gnu::always_inline]] inline int runEnds(const char* p, unsigned& quotes) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    quotes = unsigned(_mm_movemask_epi8(quote));
    return _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(quote, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))), bytes));
}

[[gnu::always_inline]] inline int runEnds(const char* p) {
    unsigned quotes = 0;
    return runEnds(p, quotes);
}

// The sixteen ASCII bytes at `from` as UTF-16 at `out`.
[[gnu::always_inline]] inline void widenSixteen(const char* from, QChar* out) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
}
#endif

// The closing quote of a string of plain ASCII, without escapes, that closes
// within four blocks of `from`, as keys and most short values do; null for
// any other, which the full scan reads.
[[gnu::always_inline]] inline const char* shortPlainClose(const char* from, const char* end) {
#if defined(__SSE2__)
    const char* p = from;
    for (int block = 0; block < 4; ++block, p += 16) {
        unsigned ends = 0;
        unsigned quotes = 0;
        if (end - p >= 16) {
            ends = unsigned(runEnds(p, quotes));
        } else if (p < end && blockInPage(p)) {
            const unsigned inText = (1u << (end - p)) - 1;
            ends = unsigned(runEnds(p, quotes)) & inText;
        } else {
            return nullptr;
        }
        if (ends != 0) {
            // Told by the masks, not by the byte, which would wait for its load.
            const unsigned first = ends & -ends;
            return (quotes & first) != 0 ? p + std::countr_zero(ends) : nullptr;
        }
    }
#else
    (void)from;
    (void)end;
#endif
    return nullptr;
}

} // namespace tolva::JsonStringRuns
