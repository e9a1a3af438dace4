#pragma once

#include "core/json_coding.h"
#include "os/user_defaults.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace tolva {

// A prepared agent configuration the user switches to in one action: a model, a
// complete system prompt and optionally a tool filter and a step limit.
struct WorkflowPreset {
    QUuid id;
    QString name;
    // A model identifier of the catalogue; an unknown one leaves the selection alone.
    QString modelRawValue;
    QString systemPrompt;
    // No value: the preset filters no tools.
    std::optional<QStringList> toolAllowlist;
    // No value: the preset sets no step limit.
    std::optional<qint64> maxAgentSteps;

    bool operator==(const WorkflowPreset&) const = default;
};

// Keys as the field names; the two optional fields are left out when absent.
QJsonObject encodeWorkflowPreset(const WorkflowPreset& preset);
Decoded<WorkflowPreset> decodeWorkflowPreset(const QJsonValue& value, const QString& path = {});

// The presets the settings offer. Nothing writes the stored list; a list placed
// there by other means replaces the built-in presets entirely.
namespace WorkflowPresetsStorage {

inline const QString kStorageKey = QStringLiteral("TolvaWorkflowPresets");

// The four built-in presets, each with a fresh id on every call.
QList<WorkflowPreset> defaultPresets();

// The stored list when it decodes as an array of presets (an empty one included),
// else the built-in presets. The stored value is either JSON bytes (a data value)
// or the array itself.
QList<WorkflowPreset> load(const UserDefaults& defaults = UserDefaults::standard());

} // namespace WorkflowPresetsStorage

} // namespace tolva
