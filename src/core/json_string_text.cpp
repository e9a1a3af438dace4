#include "core/json_string_text.h"

#include "core/hex_digit.h"

namespace tolva {

QString jsonStringText(QByteArrayView raw) {
    QString text;
    text.reserve(raw.size());
    // The literal bytes since the last escape start at `from`.
    qsizetype from = 0;
    qsizetype i = 0;
    while (i < raw.size()) {
        if (raw[i] != '\\' || i + 1 >= raw.size()) {
            ++i;
            continue;
        }
        text.append(QString::fromUtf8(raw.sliced(from, i - from)));
        const char escape = raw[i + 1];
        qsizetype next = i + 2;
        switch (escape) {
        case 'n':
            text.append(u'\n');
            break;
        case 't':
            text.append(u'\t');
            break;
        case 'r':
            text.append(u'\r');
            break;
        case 'b':
            text.append(u'\b');
            break;
        case 'f':
            text.append(u'\f');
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
                text.append(QChar(char16_t(value)));
                next = i + 6;
            } else {
                text.append(QStringLiteral("\\u"));
            }
            break;
        }
        default:
            text.append(QLatin1Char(escape));
            break;
        }
        from = i = next;
    }
    text.append(QString::fromUtf8(raw.sliced(from)));
    return text;
}

} // namespace tolva
