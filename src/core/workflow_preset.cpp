/*
 * Turns workflow presets into JSON and back, and supplies the list the settings offer. load()
 * prefers a stored list, decoding its elements through decodeWorkflowPreset(), and otherwise
 * returns defaultPresets() as a whole, so stored and built-in presets do not mix. The built-in
 * ones are assembled by builtIn(), which puts a focus text behind the default system prompt.
 */
#include "core/workflow_preset.h"

#include "core/preset_target.h"

#include <QJsonArray>

namespace tolva {

namespace {

// The focus text follows the default prompt after a blank line, so systemPrompt is complete by
// itself. Arguments left out stay without a value, which means no tool filter and no step limit.
WorkflowPreset builtIn(const QString& name, const QString& model, const QString& focus,
                       std::optional<QStringList> tools = std::nullopt,
                       std::optional<qint64> maxSteps = std::nullopt) {
    WorkflowPreset preset;
    // An id kept from an earlier call matches no preset of a later one, and as equality compares
    // ids, the same built-in preset from two calls is unequal.
    preset.id = QUuid::createUuid();
    preset.name = name;
    preset.modelRawValue = model;
    preset.systemPrompt = defaultSystemPrompt() + QStringLiteral("\n\n") + focus;
    preset.toolAllowlist = std::move(tools);
    preset.maxAgentSteps = maxSteps;
    return preset;
}

} // namespace

QJsonObject encodeWorkflowPreset(const WorkflowPreset& preset) {
    QJsonObject object{
        {QStringLiteral("id"), JsonEncode::uuid(preset.id)},
        {QStringLiteral("name"), preset.name},
        {QStringLiteral("modelRawValue"), preset.modelRawValue},
        {QStringLiteral("systemPrompt"), preset.systemPrompt},
    };
    // An allowlist that is present but empty is still a value, distinct from having no filter.
    JsonEncode::insertIfPresent(object, QStringLiteral("toolAllowlist"), preset.toolAllowlist,
                                [](const QStringList& tools) { return JsonEncode::strings(tools); });
    JsonEncode::insertIfPresent(object, QStringLiteral("maxAgentSteps"), preset.maxAgentSteps);
    return object;
}

Decoded<WorkflowPreset> decodeWorkflowPreset(const QJsonValue& value, const QString& path) {
    // The reads below return plain values with no check in between; whether they succeeded shows
    // in what finish() returns, so the preset must not be used before that.
    JsonDecoder d(value, path);
    WorkflowPreset preset;
    preset.id = d.uuid(QStringLiteral("id"));
    preset.name = d.string(QStringLiteral("name"));
    preset.modelRawValue = d.string(QStringLiteral("modelRawValue"));
    preset.systemPrompt = d.string(QStringLiteral("systemPrompt"));
    preset.toolAllowlist = d.optionalStringArray(QStringLiteral("toolAllowlist"));
    preset.maxAgentSteps = d.optionalInteger(QStringLiteral("maxAgentSteps"));
    return d.finish(std::move(preset));
}

namespace WorkflowPresetsStorage {

QList<WorkflowPreset> defaultPresets() {
    // The prompt of the preset that takes this list names five of these fourteen tools, so the two
    // have to be kept in agreement by hand.
    const QStringList readOnlyTools{
        QStringLiteral("read_file"),      QStringLiteral("batch_read_files"),
        QStringLiteral("list_directory"), QStringLiteral("tree_view"),
        QStringLiteral("search_files"),   QStringLiteral("grep_search"),
        QStringLiteral("file_info"),      QStringLiteral("path_exists"),
        QStringLiteral("count_lines"),    QStringLiteral("view_code_outline"),
        QStringLiteral("web_search"),     QStringLiteral("read_url"),
        QStringLiteral("clipboard_read"), QStringLiteral("get_env"),
    };
    // Just the third preset filters tools, and just the last sets a step limit, 150; its
    // std::nullopt fills the place of the tool list, which comes before the limit.
    return {
        builtIn(QStringLiteral("Refactor mode"), QStringLiteral("claude-opus-4-8"),
                QStringLiteral(
                    "Focus on refactoring: improve structure, reduce duplication, and maintain behavior. "
                    "Prefer edit_file over write_file. Run tests after changes.")),
        builtIn(
            QStringLiteral("Debug assistant"), QStringLiteral("claude-sonnet-5"),
            QStringLiteral("Focus on debugging: analyze error messages, trace execution, and propose minimal "
                           "fixes. Use run_command to reproduce and verify.")),
        builtIn(QStringLiteral("Read-only research"), QStringLiteral("claude-opus-4-8"),
                QStringLiteral("Read-only mode: only use read_file, list_directory, grep_search, web_search, "
                               "read_url. Do not modify files or run commands."),
                readOnlyTools),
        builtIn(
            QStringLiteral("Extended run"), QStringLiteral("claude-fable-5"),
            QStringLiteral("Extended autonomous run: work through the full task end-to-end without stopping. "
                           "Use all available steps. Complete complex, multi-step changes before responding. "
                           "Verify builds and tests before finishing."),
            std::nullopt, 150),
    };
}

QList<WorkflowPreset> load(const UserDefaults& defaults) {
    QJsonValue list = defaults.value(kStorageKey);
    // Bytes take precedence over the plain value. Once parsed they pass the same array test below,
    // so a JSON object stored as bytes also leads to the built-in presets.
    if (const auto bytes = defaults.data(kStorageKey)) {
        const auto parsed = parseJson(*bytes);
        if (!parsed) {
            return defaultPresets();
        }
        list = *parsed;
    }
    if (!list.isArray()) {
        return defaultPresets();
    }
    auto presets = decodeJsonArray<WorkflowPreset>(
        list, [](const QJsonValue& v, const QString& path) { return decodeWorkflowPreset(v, path); });
    // The test is whether decoding succeeded, not whether the list has entries: an empty array
    // yields no presets rather than the built-in four.
    return presets ? *presets : defaultPresets();
}

} // namespace WorkflowPresetsStorage

} // namespace tolva
