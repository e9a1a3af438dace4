#include "brain/activity_entry.h"

namespace tolva {

namespace {

namespace key {
const QString id = QStringLiteral("id");
const QString timestamp = QStringLiteral("timestamp");
const QString toolName = QStringLiteral("toolName");
const QString summary = QStringLiteral("summary");
const QString success = QStringLiteral("success");
const QString conversationId = QStringLiteral("conversationId");
const QString metadata = QStringLiteral("metadata");
const QString filePath = QStringLiteral("filePath");
const QString command = QStringLiteral("command");
} // namespace key

QJsonObject encodeMetadata(const ActivityEntry::Metadata& metadata) {
    QJsonObject object;
    JsonEncode::insertIfPresent(object, key::filePath, metadata.filePath);
    JsonEncode::insertIfPresent(object, key::command, metadata.command);
    return object;
}

Decoded<ActivityEntry::Metadata> decodeMetadata(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    ActivityEntry::Metadata metadata{d.optionalString(key::filePath), d.optionalString(key::command)};
    return d.finish(std::move(metadata));
}

} // namespace

QJsonObject encodeActivityEntry(const ActivityEntry& entry) {
    QJsonObject object{
        {key::id, JsonEncode::uuid(entry.id)},
        {key::timestamp, JsonEncode::date(entry.timestamp)},
        {key::toolName, entry.toolName},
        {key::summary, entry.summary},
        {key::success, entry.success},
    };
    JsonEncode::insertIfPresent(object, key::conversationId, entry.conversationId, JsonEncode::uuid);
    JsonEncode::insertIfPresent(object, key::metadata, entry.metadata, encodeMetadata);
    return object;
}

Decoded<ActivityEntry> decodeActivityEntry(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    ActivityEntry entry;
    entry.id = d.uuid(key::id);
    entry.timestamp = d.date(key::timestamp);
    entry.toolName = d.string(key::toolName);
    entry.summary = d.string(key::summary);
    entry.success = d.boolean(key::success);
    entry.conversationId = d.optionalUuid(key::conversationId);
    if (d.ok()) {
        const QJsonValue metadata = value.toObject().value(key::metadata);
        if (!metadata.isUndefined() && !metadata.isNull()) {
            auto decoded = decodeMetadata(metadata, d.pathOf(key::metadata));
            if (decoded) {
                entry.metadata = std::move(*decoded);
            } else {
                d.fail(key::metadata, decoded.error().reason);
            }
        }
    }
    return d.finish(std::move(entry));
}

QByteArray encodeActivityEntriesJson(const QList<ActivityEntry>& entries) {
    return JsonEncode::compact(JsonEncode::array(entries, encodeActivityEntry));
}

Decoded<QList<ActivityEntry>> decodeActivityEntriesJson(const QByteArray& bytes) {
    const auto parsed = parseJson(bytes);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    return decodeJsonArray<ActivityEntry>(*parsed, decodeActivityEntry);
}

} // namespace tolva
