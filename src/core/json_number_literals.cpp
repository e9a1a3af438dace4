#include "core/json_number_literals.h"

#include "core/json_text_writer.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>

namespace tolva {
namespace {

bool startsNumber(char c) {
    return c == '-' || (c >= '0' && c <= '9');
}

bool continuesNumber(char c) {
    return startsNumber(c) || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The text with each number outside a string replaced by a string that names it
// (the marker and its place in `literals`), so Qt can check the structure and
// order the keys without reading any number. Strings are copied through with
// their escapes: a '"' after a backslash does not end one.
std::optional<QByteArray> numbersAsMarkers(QByteArrayView json, QByteArrayView marker,
                                           QList<QByteArray>& literals) {
    static const QRegularExpression grammar(
        QStringLiteral(R"(\A-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?\z)"));
    QByteArray out;
    out.reserve(json.size() + json.size() / 4);
    qsizetype i = 0;
    while (i < json.size()) {
        const char c = json[i];
        if (c == '"') {
            const qsizetype begin = i++;
            while (i < json.size() && json[i] != '"') {
                i += json[i] == '\\' ? 2 : 1;
            }
            i = std::min(i + 1, json.size());
            out.append(json.sliced(begin, i - begin));
        } else if (startsNumber(c)) {
            const qsizetype begin = i;
            while (i < json.size() && continuesNumber(json[i])) {
                ++i;
            }
            const QByteArray literal = json.sliced(begin, i - begin).toByteArray();
            if (!grammar.match(QLatin1StringView(literal)).hasMatch()) {
                return std::nullopt;
            }
            out.append('"').append(marker).append(QByteArray::number(literals.size())).append('"');
            literals.append(literal);
        } else {
            out.append(c);
            ++i;
        }
    }
    return out;
}

// The readable text with each marker string put back as its number.
QByteArray markersAsNumbers(const QByteArray& text, QByteArrayView marker,
                            const QList<QByteArray>& literals) {
    const QByteArray quotedMarker = '"' + marker.toByteArray();
    QByteArray out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(quotedMarker); at >= 0; at = text.indexOf(quotedMarker, from)) {
        out.append(QByteArrayView(text).sliced(from, at - from));
        const qsizetype digits = at + quotedMarker.size();
        const qsizetype end = text.indexOf('"', digits);
        out.append(literals.at(text.mid(digits, end - digits).toLongLong()));
        from = end + 1;
    }
    out.append(QByteArrayView(text).sliced(from));
    return out;
}

} // namespace

std::optional<QByteArray> readableJsonKeepingNumbers(QByteArrayView json) {
    // A fresh random marker: no string of the text can hold it by chance or on purpose.
    const QByteArray marker = "number-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '-';
    QList<QByteArray> literals;
    const std::optional<QByteArray> marked = numbersAsMarkers(json, marker, literals);
    if (!marked) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*marked, &error);
    if (error.error != QJsonParseError::NoError || !(document.isObject() || document.isArray())) {
        return std::nullopt;
    }
    const std::optional<QByteArray> readable = JsonTextWriter::readableText(
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
    if (!readable) {
        return std::nullopt;
    }
    return markersAsNumbers(*readable, marker, literals);
}

} // namespace tolva
