#include "core/json_string_text.h"

#include "core/hex_digit.h"

#include <QStringDecoder>

namespace tolva {

// Written straight into the result, which never holds more UTF-16 units than
// the string has bytes: the long tool outputs of a conversation are full of
// escapes, and a string made for each literal run between them would cost
// more than the decoding. Each literal run is decoded on its own, as
// QString::fromUtf8 decodes it (a leading BOM dropped).
QString jsonStringText(QByteArrayView raw) {
    QString text(raw.size(), Qt::Uninitialized);
    QChar* out = text.data();
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const auto put = [&out](QChar character) { *out++ = character; };
    // The literal bytes since the last escape start at `from`.
    qsizetype from = 0;
    qsizetype i = 0;
    while (i < raw.size()) {
        if (raw[i] != '\\' || i + 1 >= raw.size()) {
            ++i;
            continue;
        }
        out = utf8.appendToBuffer(out, raw.sliced(from, i - from));
        const char escape = raw[i + 1];
        qsizetype next = i + 2;
        switch (escape) {
        case 'n':
            put(u'\n');
            break;
        case 't':
            put(u'\t');
            break;
        case 'r':
            put(u'\r');
            break;
        case 'b':
            put(u'\b');
            break;
        case 'f':
            put(u'\f');
            break;
        case 'u': {
            int value = 0;
            bool valid = i + 5 < raw.size();
            for (int d = 0; valid && d < 4; ++d) {
                const int digit = hexDigitValue(raw[i + 2 + d]);
                valid = digit >= 0;
                value = value * 16 + digit;
            }
            if (valid) {
                put(QChar(char16_t(value)));
                next = i + 6;
            } else {
                put(u'\\');
                put(u'u');
            }
            break;
        }
        default:
            put(QLatin1Char(escape));
            break;
        }
        from = i = next;
    }
    out = utf8.appendToBuffer(out, raw.sliced(from));
    text.truncate(out - text.constData());
    return text;
}

} // namespace tolva
