#pragma once

#include "core/json_coding.h"
#include "core/tool_outcome.h"
#include "os/date.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolva {

// One logged action of the agent: a finished tool call, or a cycle of the
// autonomous daemon.
struct ActivityEntry {
    // Details of a tool call; either field may be missing.
    struct Metadata {
        std::optional<QString> filePath;
        std::optional<QString> command;

        bool operator==(const Metadata&) const = default;
    };

    QUuid id;
    Date timestamp;
    // The tool's name, or the name of the daemon activity.
    QString toolName;
    QString summary;
    bool success = false;
    // The conversation whose run made the call; none for daemon cycles.
    std::optional<QUuid> conversationId;
    std::optional<Metadata> metadata;
    // How a tool call ended, where its maker knew (a test run that failed is a
    // non-zero exit, one that never ran a refusal); none for daemon activities.
    std::optional<ToolOutcome> outcome;

    bool operator==(const ActivityEntry&) const = default;
};

// The stored form: keys are the field names; absent optionals are left out.
QJsonObject encodeActivityEntry(const ActivityEntry& entry);
Decoded<ActivityEntry> decodeActivityEntry(const QJsonValue& value, const QString& path = {});
// A compact JSON array in list order, as activity.json holds it.
QByteArray encodeActivityEntriesJson(const QList<ActivityEntry>& entries);
Decoded<QList<ActivityEntry>> decodeActivityEntriesJson(const QByteArray& bytes);

} // namespace tolva
