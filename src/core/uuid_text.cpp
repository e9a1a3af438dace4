#include "core/uuid_text.h"

#include "core/hex_digit.h"

namespace tolva {

QString uuidText(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

namespace {

char32_t codeOf(QChar c) {
    return c.unicode();
}
char32_t codeOf(char c) {
    return static_cast<unsigned char>(c);
}

// The digits of the canonical form by their place, the dashes left out.
template<typename Text> std::optional<QUuid> parseCanonical(const Text& text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    quint8 bytes[16] = {};
    int nibble = 0;
    for (qsizetype i = 0; i < 36; ++i) {
        const char32_t code = codeOf(text[i]);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (code != U'-') {
                return std::nullopt;
            }
            continue;
        }
        // A character outside ASCII is no hexadecimal digit either.
        const int value = code < 0x80 ? hexDigitValue(char(code)) : -1;
        if (value < 0) {
            return std::nullopt;
        }
        bytes[nibble / 2] = quint8(bytes[nibble / 2] << 4 | value);
        ++nibble;
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes), 16));
}

} // namespace

std::optional<QUuid> parseUuid(QStringView text) {
    return parseCanonical(text);
}

std::optional<QUuid> parseUuid(QByteArrayView text) {
    return parseCanonical(text);
}

} // namespace tolva
