/*
 * Undoes percent escapes on the UTF-8 bytes first and converts to text only at the end, because
 * one character may span several escapes, as in "%C3%A9" for "é".
 */
#include "core/percent_decoding.h"

#include "core/hex_digit.h"

#include <QByteArray>
#include <QStringDecoder>

namespace tolva {

std::optional<QString> percentDecoded(QStringView encoded) {
    const QByteArray bytes = encoded.toUtf8();
    QByteArray decoded;
    decoded.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            decoded.append(bytes[i]);
            continue;
        }
        // "%4" has size 2, so 0 + 2 >= 2 refuses it; "%41" just fits.
        if (i + 2 >= bytes.size()) {
            return std::nullopt;
        }
        const int high = hexDigitValue(bytes[i + 1]);
        const int low = hexDigitValue(bytes[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        decoded.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Stateless: a stateful decoder would keep a cut-off sequence and report no error.
    QStringDecoder toUtf16(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Naming the type QString runs the conversion here; hasError() means nothing before that.
    QString text = toUtf16(decoded);
    if (toUtf16.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace tolva
