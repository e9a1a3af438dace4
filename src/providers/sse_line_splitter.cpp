#include "providers/sse_line_splitter.h"

#include "core/processor_features.h"

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tolva {

namespace {

// The bytes from `at` on, one at a time, to the first LF or CR.
const char* lineEndByBytes(const char* at, const char* end) {
    while (at < end && *at != '\n' && *at != '\r') {
        ++at;
    }
    return at;
}

#if defined(__x86_64__)
// Which of the sixteen bytes at `from` are LF or CR, one bit each.
unsigned terminatorsInSixteen(const char* from) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(sixteen, _mm_set1_epi8('\n')),
                                                   _mm_cmpeq_epi8(sixteen, _mm_set1_epi8('\r')))));
}

// Every x86-64 processor has SSE2: sixteen bytes a step.
const char* lineEndBySixteen(const char* at, const char* end) {
    while (end - at >= 32) {
        const unsigned found = terminatorsInSixteen(at) | (terminatorsInSixteen(at + 16) << 16);
        if (found != 0) {
            return at + __builtin_ctz(found);
        }
        at += 32;
    }
    if (end - at >= 16) {
        if (const unsigned found = terminatorsInSixteen(at); found != 0) {
            return at + __builtin_ctz(found);
        }
        at += 16;
    }
    return lineEndByBytes(at, end);
}

// Most have AVX2 as well: thirty-two bytes a step, which halves the work of
// the search that most of a stream's framing is.
__attribute__((target("avx2"))) std::uint32_t terminatorsInThirtyTwo(const char* from) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    return std::uint32_t(_mm256_movemask_epi8(_mm256_or_si256(
        _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')), _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r')))));
}

__attribute__((target("avx2"))) const char* lineEndByThirtyTwo(const char* at, const char* end) {
    while (end - at >= 64) {
        const std::uint64_t found =
            terminatorsInThirtyTwo(at) | (std::uint64_t(terminatorsInThirtyTwo(at + 32)) << 32);
        if (found != 0) {
            return at + __builtin_ctzll(found);
        }
        at += 64;
    }
    if (end - at >= 32) {
        if (const std::uint32_t found = terminatorsInThirtyTwo(at); found != 0) {
            return at + __builtin_ctz(found);
        }
        at += 32;
    }
    return lineEndBySixteen(at, end);
}

// Asked of the processor once, before anything here runs.
const bool kHasAvx2 = processorHasAvx2();
#endif

} // namespace

const char* SSELineSplitter::lineEnd(const char* at, const char* end) {
#if defined(__x86_64__)
    return kHasAvx2 ? lineEndByThirtyTwo(at, end) : lineEndBySixteen(at, end);
#else
    return lineEndByBytes(at, end);
#endif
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
