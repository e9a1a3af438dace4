/*
 * Converts UUIDs to and from their canonical text. One writer template serves byte and UTF-16
 * buffers, and uuidText() fills its string through it; one parser template serves both kinds of
 * view, with codeOf() bringing their characters to a common type.
 */
#include "core/uuid_text.h"

#include "core/hex_digit.h"

namespace tolva {

namespace {

template<typename Char> void writeCanonical(const QUuid& uuid, Char* out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Writes the lowest `digits` hexadecimal digits, highest first, and advances `out`: 0x1F with
    // 4 digits gives 001F.
    const auto put = [&out](quint32 value, int digits) {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
            *out++ = Char(kDigits[(value >> shift) & 0xF]);
        }
    };
    put(uuid.data1, 8);
    *out++ = Char('-');
    put(uuid.data2, 4);
    *out++ = Char('-');
    put(uuid.data3, 4);
    *out++ = Char('-');
    // The fourth group joins two bytes, high one first: 0x93 and 0xFC give 93FC.
    put(quint32(uuid.data4[0]) << 8 | uuid.data4[1], 4);
    *out++ = Char('-');
    for (int i = 2; i < 8; ++i) {
        put(uuid.data4[i], 2);
    }
}

} // namespace

void writeUuidText(const QUuid& uuid, char* out) {
    writeCanonical(uuid, out);
}

void writeUuidText(const QUuid& uuid, char16_t* out) {
    writeCanonical(uuid, out);
}

// Written digit by digit: Qt's own form would want another pass to upper case.
QString uuidText(const QUuid& uuid) {
    QString text(36, Qt::Uninitialized);
    // The string starts uninitialised, so all 36 characters must be written; a QChar has the
    // layout of a char16_t.
    writeUuidText(uuid, reinterpret_cast<char16_t*>(text.data()));
    return text;
}

namespace {

char32_t codeOf(QChar c) {
    return c.unicode();
}
char32_t codeOf(char c) {
    // Keeps bytes from 0x80 up at their own value where char is signed.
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
        // The high digit comes first: E makes the byte 0x0E, then 6 shifts it to 0xE6.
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
