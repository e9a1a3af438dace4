/*
 * Converts log entries to and from JSON, singly and as the whole array of the log. Both directions
 * use one set of key constants, so what is encoded is found again under the same name. Encoding
 * builds plain objects and has no failure of its own. Decoding passes each value through a
 * JsonDecoder that is asked for one field after another and gives its verdict in finish(), so a
 * caller gets either a whole entry or an error.
 */
#include "brain/activity_entry.h"

namespace tolva {

namespace {

namespace activity_key {
// These strings are the stored form. Renaming one means that entries written earlier no longer
// have the key the decoder asks for.
const QString id = QStringLiteral("id");
const QString timestamp = QStringLiteral("timestamp");
const QString toolName = QStringLiteral("toolName");
const QString summary = QStringLiteral("summary");
const QString success = QStringLiteral("success");
const QString conversationId = QStringLiteral("conversationId");
const QString metadata = QStringLiteral("metadata");
const QString filePath = QStringLiteral("filePath");
const QString command = QStringLiteral("command");
const QString outcome = QStringLiteral("outcome");
} // namespace activity_key

// Metadata with neither field set still gives an object, {}, which decodes to metadata with two
// empty fields. It stays distinct from an entry without metadata, whose key is left out, so a
// round trip compares equal.
QJsonObject encodeMetadata(const ActivityEntry::Metadata& metadata) {
    QJsonObject object;
    JsonEncode::insertIfPresent(object, activity_key::filePath, metadata.filePath);
    JsonEncode::insertIfPresent(object, activity_key::command, metadata.command);
    return object;
}

Decoded<ActivityEntry::Metadata> decodeMetadata(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    ActivityEntry::Metadata metadata{d.optionalString(activity_key::filePath),
                                     d.optionalString(activity_key::command)};
    return d.finish(std::move(metadata));
}

} // namespace

QJsonObject encodeActivityEntry(const ActivityEntry& entry) {
    QJsonObject object{
        {activity_key::id, JsonEncode::uuid(entry.id)},
        {activity_key::timestamp, JsonEncode::date(entry.timestamp)},
        {activity_key::toolName, entry.toolName},
        {activity_key::summary, entry.summary},
        {activity_key::success, entry.success},
    };
    JsonEncode::insertIfPresent(object, activity_key::conversationId, entry.conversationId, JsonEncode::uuid);
    JsonEncode::insertIfPresent(object, activity_key::metadata, entry.metadata, encodeMetadata);
    JsonEncode::insertIfPresent(object, activity_key::outcome, entry.outcome,
                                [](ToolOutcome outcome) { return rawValue(outcome); });
    return object;
}

Decoded<ActivityEntry> decodeActivityEntry(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    ActivityEntry entry;
    entry.id = d.uuid(activity_key::id);
    entry.timestamp = d.date(activity_key::timestamp);
    entry.toolName = d.string(activity_key::toolName);
    entry.summary = d.string(activity_key::summary);
    entry.success = d.boolean(activity_key::success);
    entry.conversationId = d.optionalUuid(activity_key::conversationId);
    entry.outcome = d.optionalEnumeration<ToolOutcome>(activity_key::outcome);
    // The nested object is looked at only once the other fields have decoded, so the fail() below
    // never follows an earlier failure.
    if (d.ok()) {
        const QJsonValue metadata = value.toObject().value(activity_key::metadata);
        // A missing key and an explicit null both mean no metadata. Anything else, even an empty
        // object, has to decode.
        if (!metadata.isUndefined() && !metadata.isNull()) {
            auto decoded = decodeMetadata(metadata, d.pathOf(activity_key::metadata));
            if (decoded) {
                entry.metadata = std::move(*decoded);
            } else {
                // A broken metadata object fails the whole entry instead of being dropped. The
                // error is filed under the metadata key and takes over only the nested error's
                // reason.
                d.fail(activity_key::metadata, decoded.error().reason);
            }
        }
    }
    return d.finish(std::move(entry));
}

QByteArray encodeActivityEntriesJson(const QList<ActivityEntry>& entries) {
    return JsonEncode::compact(JsonEncode::array(entries, encodeActivityEntry));
}

// Text that is not JSON ends here with the parser's error; otherwise every array element goes
// through decodeActivityEntry.
Decoded<QList<ActivityEntry>> decodeActivityEntriesJson(const QByteArray& bytes) {
    const auto parsed = parseJson(bytes);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    return decodeJsonArray<ActivityEntry>(*parsed, decodeActivityEntry);
}

} // namespace tolva
