#include "providers/tool_catalogue_source.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "tools/tool_definitions.h"
#include "tools/tool_effects.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ToolDefinitions::ToolCategory;
using ToolDefinitions::ToolDisplayInfo;

QStringList namesOf(const QJsonArray& tools) {
    QStringList names;
    for (const QJsonValue& tool : tools) {
        names.append(ToolDefinitions::toolName(tool.toObject()).value_or(QStringLiteral("<unnamed>")));
    }
    return names;
}

QStringList namesOf(const QList<ToolDisplayInfo>& pairs) {
    QStringList names;
    for (const ToolDisplayInfo& pair : pairs) {
        names.append(pair.name);
    }
    return names;
}

QJsonObject parametersOfDefinition(const QJsonValue& tool) {
    return tool[QLatin1StringView("function")][QLatin1StringView("parameters")].toObject();
}

QSet<QString> keysOf(const QJsonObject& object) {
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

QSet<QString> keySet(std::initializer_list<const char*> keys) {
    QSet<QString> set;
    for (const char* key : keys) {
        set.insert(QString::fromLatin1(key));
    }
    return set;
}

// The rules an object schema ("parameters", or the item schema of an array of
// objects) follows: exactly type/properties/required, "required" a unique subset
// of the properties, each property a described schema of a known type.
void expectObjectSchemaShape(const QJsonObject& schema) {
    EXPECT_EQ(keysOf(schema), keySet({"type", "properties", "required"}));
    EXPECT_EQ(schema[QLatin1StringView("type")], QJsonValue(QStringLiteral("object")));
    ASSERT_TRUE(schema[QLatin1StringView("properties")].isObject());
    ASSERT_TRUE(schema[QLatin1StringView("required")].isArray());
    const QJsonObject properties = schema[QLatin1StringView("properties")].toObject();
    EXPECT_LE(properties.size(), 7);

    QSet<QString> required;
    for (const QJsonValue& name : schema[QLatin1StringView("required")].toArray()) {
        ASSERT_TRUE(name.isString());
        EXPECT_TRUE(properties.contains(name.toString())) << name.toString().toStdString();
        EXPECT_FALSE(required.contains(name.toString())) << "repeated " << name.toString().toStdString();
        required.insert(name.toString());
    }

    static const QSet<QString> types = keySet({"string", "integer", "boolean", "array", "object", "number"});
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QJsonObject parameter = it.value().toObject();
        const QString type = parameter[QLatin1StringView("type")].toString();
        EXPECT_TRUE(types.contains(type)) << type.toStdString();
        EXPECT_FALSE(parameter[QLatin1StringView("description")].toString().isEmpty());
        if (type != QLatin1StringView("array")) {
            EXPECT_EQ(keysOf(parameter), keySet({"type", "description"}));
            continue;
        }
        EXPECT_EQ(keysOf(parameter), keySet({"type", "description", "items"}));
        const QJsonObject items = parameter[QLatin1StringView("items")].toObject();
        if (items[QLatin1StringView("type")] == QJsonValue(QStringLiteral("object"))) {
            expectObjectSchemaShape(items);
        } else {
            EXPECT_EQ(items, (QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}));
        }
    }
}

TEST(ToolDefinitionsTest, TheWholeCatalogueIsItsGoldenDefinitions) {
    QFile file(test::fixturePath(QStringLiteral("tools/catalogue.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonArray golden = QJsonDocument::fromJson(file.readAll(), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    ASSERT_EQ(golden.size(), 160);

    // Compared by value, so the order of keys does not matter; a differing tool
    // is shown as indented text, so a changed word stands out.
    const QJsonArray& tools = ToolDefinitions::allTools();
    const auto text = [](const QJsonValue& tool) {
        return QString::fromUtf8(QJsonDocument(tool.toObject()).toJson(QJsonDocument::Indented))
            .toStdString();
    };
    for (qsizetype i = 0; i < std::max(golden.size(), tools.size()); ++i) {
        EXPECT_TRUE(tools[i] == golden[i]) << "position " << i + 1 << "\nexpected:\n"
                                           << text(golden[i]) << "actual:\n"
                                           << text(tools[i]);
    }
    if (tools != golden) {
        QFile actual(QStringLiteral("catalogue-actual.json"));
        if (actual.open(QIODevice::WriteOnly)) {
            actual.write(QJsonDocument(tools).toJson(QJsonDocument::Indented));
            ADD_FAILURE() << "the whole catalogue is in "
                          << QFileInfo(actual).absoluteFilePath().toStdString();
        }
    }
}

// A definition the table has no row for is never offered, and a row without a
// definition would offer nothing: each definition has exactly one row.
TEST(ToolDefinitionsTest, EveryDefinitionHasOneRowOfTheTable) {
    QStringList defined;
    for (const ToolDefinitions::Definition definition : ToolDefinitions::allDefinitions()) {
        defined.append(ToolDefinitions::toolName(definition()).value_or(QStringLiteral("<unnamed>")));
    }
    QStringList rows;
    for (const ToolEffects::Row& row : ToolEffects::rows()) {
        rows.append(QString::fromUtf16(row.effects.name.data(), qsizetype(row.effects.name.size())));
    }
    defined.sort();
    rows.sort();
    EXPECT_EQ(defined, rows);
}

TEST(ToolDefinitionsTest, EveryDefinitionHasTheSharedShapeAndAUniqueName) {
    const QJsonArray& tools = ToolDefinitions::allTools();
    ASSERT_EQ(tools.size(), 160);

    static const QRegularExpression snakeCase(QStringLiteral("^[a-z][a-z0-9]*(_[a-z0-9]+)*$"));
    QSet<QString> names;
    for (const QJsonValue& value : tools) {
        const QJsonObject tool = value.toObject();
        const QJsonObject function = tool[QLatin1StringView("function")].toObject();
        const QString name = function[QLatin1StringView("name")].toString();
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(keysOf(tool), keySet({"type", "function"}));
        EXPECT_EQ(tool[QLatin1StringView("type")], QJsonValue(QStringLiteral("function")));
        EXPECT_EQ(keysOf(function), keySet({"name", "description", "parameters"}));
        EXPECT_TRUE(snakeCase.match(name).hasMatch());
        EXPECT_FALSE(names.contains(name));
        names.insert(name);
        EXPECT_TRUE(function[QLatin1StringView("description")].isString());
        EXPECT_FALSE(function[QLatin1StringView("description")].toString().trimmed().isEmpty());
        expectObjectSchemaShape(parametersOfDefinition(tool));
    }
}

TEST(ToolDefinitionsTest, GroupsStandAtTheirCataloguePositions) {
    const QStringList names = namesOf(ToolDefinitions::allTools());
    ASSERT_EQ(names.size(), 160);
    // Positions counted from 1, where each group of tools begins or resumes.
    const std::pair<int, const char*> anchors[] = {
        {1, "read_file"},       {20, "extract_archive"}, {21, "run_command"},        {32, "clipboard_read"},
        {41, "web_search"},     {54, "git_status"},      {64, "git_pull"},           {65, "get_system_info"},
        {67, "sqlite_query"},   {76, "docker_ps"},       {78, "get_current_time"},   {88, "git_remote"},
        {90, "git_reset"},      {100, "docker_run"},     {107, "browser_open"},      {113, "vercel_deploy"},
        {117, "regex_replace"}, {122, "ast_parse"},      {127, "spotlight_search"},  {138, "xcodebuild"},
        {143, "pdf_extract"},   {146, "websocket_send"}, {149, "apple_docs_search"}, {155, "ask_user"},
        {160, "add_goal"},
    };
    for (const auto& [position, name] : anchors) {
        EXPECT_EQ(names[position - 1], QString::fromLatin1(name)) << "position " << position;
    }
}

TEST(ToolDefinitionsTest, FilteringKeepsCatalogueOrderAndHonoursBothLists) {
    const QJsonArray& all = ToolDefinitions::allTools();
    const QStringList allNames = namesOf(all);
    const QSet<QString> everyName(allNames.begin(), allNames.end());
    const QStringList readThenStatus{QStringLiteral("read_file"), QStringLiteral("git_status")};

    struct Case {
        const char* what;
        std::optional<QStringList> allowlist;
        QSet<QString> denylist;
        QStringList expected;
    };
    const Case cases[] = {
        {"no allowlist admits every tool", std::nullopt, {}, allNames},
        {"an empty allowlist sets no filter", QStringList{}, {}, allNames},
        {"an empty allowlist still leaves out what the user denied",
         QStringList{},
         {QStringLiteral("read_file")},
         allNames.mid(1)},
        {"entries are trimmed of spaces and tabs and kept in catalogue order",
         QStringList{QStringLiteral(" git_status"), QStringLiteral("read_file\t")},
         {},
         readThenStatus},
        {"order and repeats of the allowlist do not matter",
         QStringList{QStringLiteral("git_status"), QStringLiteral("read_file"), QStringLiteral("git_status")},
         {},
         readThenStatus},
        {"every Unicode space separator is trimmed",
         QStringList{QStringLiteral("\u00a0read_file\u2003")},
         {},
         {QStringLiteral("read_file")}},
        {"line breaks are not trimmed", QStringList{QStringLiteral("read_file\n")}, {}, {}},
        {"names are case-sensitive", QStringList{QStringLiteral("Read_File")}, {}, {}},
        {"an allowlist of unknown or blank names admits none",
         QStringList{QStringLiteral("no_such_tool"), QStringLiteral("  ")},
         {},
         {}},
        {"the denylist wins over the allowlist",
         readThenStatus,
         {QStringLiteral("read_file")},
         {QStringLiteral("git_status")}},
        {"denylist entries are not trimmed", std::nullopt, {QStringLiteral(" read_file")}, allNames},
        {"denying every name leaves nothing", std::nullopt, everyName, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QJsonArray filtered = ToolDefinitions::toolsFiltered(c.allowlist, c.denylist);
        EXPECT_EQ(namesOf(filtered), c.expected);
        for (const QJsonValue& tool : filtered) {
            EXPECT_EQ(tool, all[allNames.indexOf(*ToolDefinitions::toolName(tool.toObject()))]);
        }
    }
}

TEST(ToolDefinitionsTest, CategoriesHaveTheirLabelsAndOrder) {
    const QStringList labels{
        "File",         "Shell",   "Clipboard",       "Screen",       "Web",
        "Code",         "Git",     "Database",        "Image",        "API & DevOps",
        "Docker & K8s", "Browser", "AI & Embeddings", "Cloud Deploy", "Desktop Services",
        "Media",        "Network", "Utilities",
    };
    QStringList actual;
    for (const ToolCategory category : allCases<ToolCategory>()) {
        actual.append(ToolDefinitions::label(category));
        EXPECT_EQ(fromRaw<ToolCategory>(ToolDefinitions::label(category)), category);
    }
    EXPECT_EQ(actual, labels);
    EXPECT_EQ(fromRaw<ToolCategory>(u"Docker & K8s"), ToolCategory::docker);
    EXPECT_EQ(fromRaw<ToolCategory>(u"docker & k8s"), std::nullopt);
    EXPECT_EQ(fromRaw<ToolCategory>(u"Docker & K8s "), std::nullopt);
    EXPECT_EQ(fromRaw<ToolCategory>(u"docker"), std::nullopt);
}

TEST(ToolDefinitionsTest, CategoryMapFilesEveryToolOnce) {
    const auto& map = ToolDefinitions::toolCategoryMap();
    EXPECT_EQ(map.size(), 148);
    const QStringList allNames = namesOf(ToolDefinitions::allTools());
    for (auto it = map.begin(); it != map.end(); ++it) {
        EXPECT_TRUE(allNames.contains(it.key())) << it.key().toStdString();
    }
    // The unmapped tools are exactly the last twelve of the catalogue.
    EXPECT_EQ(allNames.indexOf(QStringLiteral("apple_docs_search")), 148);
    for (qsizetype i = 0; i < allNames.size(); ++i) {
        EXPECT_EQ(map.contains(allNames[i]), i < 148) << allNames[i].toStdString();
    }

    const std::pair<ToolCategory, int> sizes[] = {
        {ToolCategory::file, 20},     {ToolCategory::shell, 13},   {ToolCategory::clipboard, 4},
        {ToolCategory::screen, 5},    {ToolCategory::web, 4},      {ToolCategory::code, 19},
        {ToolCategory::git, 14},      {ToolCategory::database, 3}, {ToolCategory::image, 3},
        {ToolCategory::apiDevOps, 5}, {ToolCategory::docker, 7},   {ToolCategory::browser, 3},
        {ToolCategory::ai, 3},        {ToolCategory::cloud, 4},    {ToolCategory::apple, 11},
        {ToolCategory::media, 3},     {ToolCategory::network, 3},  {ToolCategory::utilities, 36},
    };
    qsizetype listed = 0;
    for (const auto& [category, size] : sizes) {
        SCOPED_TRACE(ToolDefinitions::label(category).toStdString());
        const QList<ToolDisplayInfo> pairs = ToolDefinitions::toolsByCategory(category);
        EXPECT_EQ(pairs.size(), size);
        listed += pairs.size();
        // Catalogue order within the category.
        qsizetype previous = -1;
        for (const ToolDisplayInfo& pair : pairs) {
            EXPECT_GT(allNames.indexOf(pair.name), previous);
            previous = allNames.indexOf(pair.name);
        }
    }
    EXPECT_EQ(listed, 160);

    const QStringList utilities = namesOf(ToolDefinitions::toolsByCategory(ToolCategory::utilities));
    EXPECT_EQ(utilities.first(), QStringLiteral("get_current_time"));
    EXPECT_EQ(utilities.mid(24), allNames.mid(148));
    EXPECT_EQ(namesOf(ToolDefinitions::toolsByCategory(ToolCategory::file)), allNames.mid(0, 20));
    EXPECT_EQ(namesOf(ToolDefinitions::toolsByCategory(ToolCategory::git)).last(),
              QStringLiteral("git_reset"));
}

TEST(ToolDefinitionsTest, DisplayInfoGivesEveryToolAnIcon) {
    const QList<ToolDisplayInfo>& pairs = ToolDefinitions::toolDisplayInfo();
    EXPECT_EQ(namesOf(pairs), namesOf(ToolDefinitions::allTools()));

    const QString fallback = QStringLiteral("wrench.and.screwdriver");
    QStringList withoutIcon;
    for (const ToolDisplayInfo& pair : pairs) {
        EXPECT_FALSE(pair.icon.isEmpty());
        if (pair.icon == fallback) {
            withoutIcon.append(pair.name);
        }
    }
    EXPECT_EQ(withoutIcon,
              (QStringList{"record_lesson", "remember", "reflect", "propose_skill", "add_goal"}));
    const ToolDisplayInfo samples[] = {
        {"read_file", "doc.text"},
        {"git_status", "vault"},
        {"docker_compose_down", "square.stack.3d.down.right"},
        {"ask_user", "questionmark.circle.fill"},
    };
    for (const ToolDisplayInfo& sample : samples) {
        EXPECT_TRUE(pairs.contains(sample)) << sample.name.toStdString();
    }
}

TEST(ToolDefinitionsTest, InstalledCatalogueIsWhatProvidersSend) {
    installToolCatalogue();
    EXPECT_EQ(ToolCatalogueSource::shared().allTools(), ToolDefinitions::allTools());
    ToolCatalogueSource::install(nullptr);
    EXPECT_EQ(ToolCatalogueSource::shared().allTools().size(), 1);
}

} // namespace
} // namespace tolva
