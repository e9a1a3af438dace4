#include "providers/sse_line_splitter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolva {

const char* SSELineSplitter::lineEnd(const char* at, const char* end) {
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const auto terminators = [&](const char* from) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        return unsigned(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(sixteen, lineFeed), _mm_cmpeq_epi8(sixteen, carriageReturn))));
    };
    while (end - at >= 32) {
        const unsigned found = terminators(at) | (terminators(at + 16) << 16);
        if (found != 0) {
            return at + __builtin_ctz(found);
        }
        at += 32;
    }
    if (end - at >= 16) {
        if (const unsigned found = terminators(at); found != 0) {
            return at + __builtin_ctz(found);
        }
        at += 16;
    }
#endif
    while (at < end && *at != '\n' && *at != '\r') {
        ++at;
    }
    return at;
}

bool SSELineSplitter::keepPartial(const char* begin, const char* end) {
    if (pending_.size() + (end - begin) > maxLineLength_) {
        pending_.clear();
        outcome_ = Outcome::lineTooLong;
        return false;
    }
    pending_.append(begin, end - begin);
    return true;
}

} // namespace tolva
