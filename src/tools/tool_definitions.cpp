#include "tools/tool_definitions.h"

#include "providers/tool_catalogue_source.h"
#include "tools/tool_effects.h"

#include <QChar>
#include <QHash>
#include <QJsonValue>
#include <iterator>

namespace tolva::ToolDefinitions {

namespace {

using ToolEffects::Row;

QString nameText(std::u16string_view name) {
    return QString::fromUtf16(name.data(), qsizetype(name.size()));
}

// Every group's definitions by tool name.
const QHash<QString, Definition>& definitionsByName() {
    static const QHash<QString, Definition> byName = [] {
        QHash<QString, Definition> map;
        for (const Definition definition : allDefinitions()) {
            map.insert(*toolName(definition()), definition);
        }
        return map;
    }();
    return byName;
}

// The definition a row of the table names; a row without one is a fault of
// the tables, caught by their tests.
const QJsonObject& definitionOf(const Row& row) {
    const Definition definition = definitionsByName().value(nameText(row.effects.name));
    Q_ASSERT_X(definition, "ToolDefinitions", "a row of the effect table names no definition");
    return definition();
}

QString iconText(const char16_t* icon) {
    return icon ? QString::fromUtf16(icon)
                : QString::fromUtf16(kDefaultToolIcon.data(), qsizetype(kDefaultToolIcon.size()));
}

bool isTrimmedSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Line breaks stay: an entry that carries one is not the tool's name.
QString trimmedOfSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isTrimmedSpace(text.at(end - 1))) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

class CatalogueSource final : public ToolCatalogueSource {
public:
    QJsonArray allTools() const override { return ToolDefinitions::allTools(); }
};

} // namespace

QString label(ToolCategory category) {
    return rawValue(category);
}

std::optional<QString> toolName(const QJsonObject& definition) {
    const QJsonValue name =
        definition.value(QLatin1StringView("function")).toObject().value(QLatin1StringView("name"));
    return name.isString() ? std::optional(name.toString()) : std::nullopt;
}

QList<Definition> allDefinitions() {
    QList<Definition> all;
    for (const auto group :
         {&fileTools, &shellProcessSystemTools, &clipboardAppScreenMediaTools, &webBuildPackageTools,
          &gitTools, &databaseImageHttpEnvTools, &containerDeploymentTools, &utilityTools,
          &browserAiCodeAnalysisTools, &platformServiceNetworkClientTools, &xcodeSimulatorPackageAuditTools,
          &askUserLearningGoalTools}) {
        const std::span<const Definition> definitions = group();
        all.append(QList<Definition>(definitions.begin(), definitions.end()));
    }
    return all;
}

const QJsonArray& allTools() {
    static const QJsonArray tools = [] {
        QJsonArray list;
        for (const Row& row : ToolEffects::rows()) {
            list.append(definitionOf(row));
        }
        return list;
    }();
    return tools;
}

const QHash<QString, ToolCategory>& toolCategoryMap() {
    static const QHash<QString, ToolCategory> map = [] {
        QHash<QString, ToolCategory> categories;
        for (const Row& row : ToolEffects::rows()) {
            if (row.category) {
                categories.insert(nameText(row.effects.name), *row.category);
            }
        }
        return categories;
    }();
    return map;
}

const QList<ToolDisplayInfo>& toolDisplayInfo() {
    static const QList<ToolDisplayInfo> pairs = [] {
        QList<ToolDisplayInfo> list;
        list.reserve(qsizetype(ToolEffects::rows().size()));
        for (const Row& row : ToolEffects::rows()) {
            list.append(ToolDisplayInfo{nameText(row.effects.name), iconText(row.icon)});
        }
        return list;
    }();
    return pairs;
}

QList<ToolDisplayInfo> toolsByCategory(ToolCategory category) {
    const auto& map = toolCategoryMap();
    QList<ToolDisplayInfo> pairs;
    for (const ToolDisplayInfo& info : toolDisplayInfo()) {
        if (map.value(info.name, ToolCategory::utilities) == category) {
            pairs.append(info);
        }
    }
    return pairs;
}

QJsonArray toolsFiltered(const std::optional<QStringList>& allowlist, const QSet<QString>& userDenylist) {
    // An empty allowlist sets no filter. Only a list that names tools narrows the
    // catalogue, and one whose names match none of them leaves nothing.
    std::optional<QSet<QString>> admitted;
    if (allowlist && !allowlist->isEmpty()) {
        admitted.emplace();
        for (const QString& entry : *allowlist) {
            admitted->insert(trimmedOfSpaces(entry));
        }
    }
    if (!admitted && userDenylist.isEmpty()) {
        return allTools();
    }
    QJsonArray kept;
    for (const QJsonValue& value : allTools()) {
        const std::optional<QString> name = toolName(value.toObject());
        if (!name || (admitted && !admitted->contains(*name)) || userDenylist.contains(*name)) {
            continue;
        }
        kept.append(value);
    }
    return kept;
}

} // namespace tolva::ToolDefinitions

namespace tolva {

void installToolCatalogue() {
    static const ToolDefinitions::CatalogueSource source;
    ToolCatalogueSource::install(&source);
}

} // namespace tolva
