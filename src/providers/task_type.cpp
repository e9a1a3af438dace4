/*
 * Converts a TaskType to its raw string and back; decoding reports a non-string and an unknown
 * string as separate errors, each carrying the caller's path.
 */
#include "providers/task_type.h"

namespace tolva {

QJsonValue encodeTaskType(TaskType type) {
    return rawValue(type);
}

Decoded<TaskType> decodeTaskType(const QJsonValue& value, const QString& path) {
    if (!value.isString()) {
        return std::unexpected(DecodingError{path, QStringLiteral("expected a string")});
    }
    const auto type = fromRaw<TaskType>(value.toString());
    if (!type) {
        return std::unexpected(
            DecodingError{path, QStringLiteral("unknown value \"%1\"").arg(value.toString())});
    }
    return *type;
}

} // namespace tolva
