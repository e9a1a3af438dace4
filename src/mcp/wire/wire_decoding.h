#pragma once

#include "core/json_coding.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tolva::WireDecoding {

// Makes a failure found inside a member the decoder's own failure, keeping the
// member's full coding path ("result.content[0].mimeType").
inline void adopt(JsonDecoder& d, const DecodingError& error) {
    const QString prefix = d.pathOf(QString());
    d.fail(error.path.startsWith(prefix) ? error.path.mid(prefix.size()) : error.path, error.reason);
}

// A member that is a record (or any value) of its own, read by
// `decode(const QJsonValue&, const QString& path) -> Decoded<T>`. Missing or null
// gives none; nothing is read once the decoder has failed.
template<typename T, typename F>
std::optional<T> optional(JsonDecoder& d, const QJsonObject& object, const QString& key, F&& decode) {
    if (!d.ok()) {
        return std::nullopt;
    }
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    Decoded<T> decoded = decode(value, d.pathOf(key));
    if (!decoded) {
        adopt(d, decoded.error());
        return std::nullopt;
    }
    return std::move(*decoded);
}

// The same for a member that must be there: missing or null fails.
template<typename T, typename F>
T required(JsonDecoder& d, const QJsonObject& object, const QString& key, F&& decode) {
    if (!d.ok()) {
        return T();
    }
    if (!object.contains(key)) {
        d.fail(key, QStringLiteral("key not found"));
        return T();
    }
    std::optional<T> value = optional<T>(d, object, key, decode);
    if (!value) {
        if (d.ok()) {
            d.fail(key, QStringLiteral("expected a value but found null"));
        }
        return T();
    }
    return std::move(*value);
}

} // namespace tolva::WireDecoding
