#include "tools/exec/utf8_validator.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolva {

namespace {

// Where the first stretch of 64 bytes with a byte above 0x7F begins (or the
// last stretch shorter than 64).
const unsigned char* pastAscii(const unsigned char* at, const unsigned char* end) {
#if defined(__SSE2__)
    while (end - at >= 64) {
        const auto* const blocks = reinterpret_cast<const __m128i*>(at);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(blocks), _mm_loadu_si128(blocks + 1)),
                         _mm_or_si128(_mm_loadu_si128(blocks + 2), _mm_loadu_si128(blocks + 3)));
        // The high bit of each byte.
        if (_mm_movemask_epi8(any) != 0) {
            break;
        }
        at += 64;
    }
#endif
    (void)end;
    return at;
}

} // namespace

void Utf8Validator::feed(QByteArrayView bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = at + bytes.size();
    while (valid_ && at < end) {
        if (pending_ == 0) {
            // Runs of ASCII, the bulk of program output and source text, eight
            // bytes at a time, and 64 where the processor can once a run has
            // begun: text of other scripts does not pay for the longer test.
            std::uint64_t word = 0;
            const auto asciiWord = [&] {
                return end - at >= 8 && (std::memcpy(&word, at, 8), (word & 0x8080808080808080ULL) == 0);
            };
            if (asciiWord()) {
                at = pastAscii(at + 8, end);
                while (asciiWord()) {
                    at += 8;
                }
            }
            if (at == end) {
                break;
            }
            const unsigned char lead = *at++;
            if (lead < 0x80) {
                continue;
            }
            low_ = 0x80;
            high_ = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF) {
                pending_ = 1;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                pending_ = 2;
                low_ = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
                high_ = lead == 0xED ? 0x9F : 0xBF; // no surrogates
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                pending_ = 3;
                low_ = lead == 0xF0 ? 0x90 : 0x80;
                high_ = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
            } else {
                valid_ = false;
            }
            continue;
        }
        const unsigned char next = *at++;
        if (next < low_ || next > high_) {
            valid_ = false;
            break;
        }
        --pending_;
        low_ = 0x80;
        high_ = 0xBF;
    }
}

void Utf8Validator::finish() {
    if (pending_ != 0) {
        valid_ = false;
    }
}

} // namespace tolva
