#include "tools/exec/line_feeds.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolva {

qsizetype countLineFeeds(QByteArrayView bytes) {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    qsizetype feeds = 0;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (end - at >= 16) {
        // A byte lane counts at most 255 blocks before its sum is taken.
        const qsizetype blocks = std::min<qsizetype>((end - at) / 16, 255);
        __m128i counts = zero;
        for (qsizetype block = 0; block < blocks; ++block, at += 16) {
            const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            // A match is all ones, -1: subtracting it adds one to its lane.
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(sixteen, lineFeed));
        }
        // The lanes summed in two halves of eight.
        const __m128i sums = _mm_sad_epu8(counts, zero);
        feeds += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    return feeds + std::count(at, end, '\n');
}

} // namespace tolva
