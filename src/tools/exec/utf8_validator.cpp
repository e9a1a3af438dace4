#include "tools/exec/utf8_validator.h"

#include <cstdint>
#include <cstring>

namespace tolva {

void Utf8Validator::feed(QByteArrayView bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = at + bytes.size();
    while (valid_ && at < end) {
        if (pending_ == 0) {
            // Runs of ASCII, the bulk of program output, eight bytes at a time.
            std::uint64_t word = 0;
            while (end - at >= 8 && (std::memcpy(&word, at, 8), (word & 0x8080808080808080ULL) == 0)) {
                at += 8;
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
