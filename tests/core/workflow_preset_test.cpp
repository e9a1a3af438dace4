#include "core/preset_target.h"
#include "core/workflow_preset.h"
#include "support/temporary_home.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tolva {
namespace {

const QString kKey = QStringLiteral("TolvaWorkflowPresets");

QJsonObject presetObject(const QString& name) {
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")},
        {QStringLiteral("name"), name},
        {QStringLiteral("modelRawValue"), QStringLiteral("some-model")},
        {QStringLiteral("systemPrompt"), QStringLiteral("Be brief.")},
    };
}

TEST(DefaultSystemPrompt, OpensWithTheIdentityAndHasTheSectionsInOrder) {
    const QString prompt = defaultSystemPrompt();
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("You are Tolva, an elite AI coding agent with direct access "
                                                 "to the user's file system, shell, browser, "
                                                 "Docker, cloud deployments, and the web.")));
    QStringList headings;
    const QRegularExpression heading(QStringLiteral("^## .*$"), QRegularExpression::MultilineOption);
    for (auto it = heading.globalMatch(prompt); it.hasNext();) {
        headings.append(it.next().captured());
    }
    EXPECT_EQ(
        headings,
        (QStringList{QStringLiteral("## Core Principles"), QStringLiteral("## Tool Usage Strategy"),
                     QStringLiteral("## Code Quality Standards"), QStringLiteral("## Communication Style"),
                     QStringLiteral("## Working Directory")}));
    const qsizetype principles = prompt.indexOf(QStringLiteral("## Core Principles"));
    const QString rules =
        prompt.mid(principles, prompt.indexOf(QStringLiteral("## Tool Usage")) - principles);
    EXPECT_EQ(
        rules.count(QRegularExpression(QStringLiteral("^\\d\\. "), QRegularExpression::MultilineOption)), 5);
}

TEST(WorkflowPresetsStorage, WithNothingStoredGivesTheBuiltInPresets) {
    test::TemporaryHome home;
    const UserDefaults defaults(home.file(QStringLiteral("defaults.json")));
    const QList<WorkflowPreset> presets = WorkflowPresetsStorage::load(defaults);
    ASSERT_EQ(presets.size(), 4);

    const struct {
        const char* name;
        const char* model;
        qsizetype tools; // -1: no allowlist
        std::optional<qint64> maxSteps;
        const char* focusStart;
    } expected[] = {
        {"Refactor mode", "claude-opus-4-8", -1, std::nullopt, "Focus on refactoring:"},
        {"Debug assistant", "claude-sonnet-5", -1, std::nullopt, "Focus on debugging:"},
        {"Read-only research", "claude-opus-4-8", 14, std::nullopt, "Read-only mode:"},
        {"Extended run", "claude-fable-5", -1, 150, "Extended autonomous run:"},
    };
    for (qsizetype i = 0; i < presets.size(); ++i) {
        const WorkflowPreset& preset = presets.at(i);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(preset.name, QLatin1String(expected[i].name));
        EXPECT_EQ(preset.modelRawValue, QLatin1String(expected[i].model));
        EXPECT_EQ(preset.toolAllowlist ? preset.toolAllowlist->size() : -1, expected[i].tools);
        EXPECT_EQ(preset.maxAgentSteps, expected[i].maxSteps);
        EXPECT_TRUE(preset.systemPrompt.startsWith(defaultSystemPrompt() + QStringLiteral("\n\n") +
                                                   QLatin1String(expected[i].focusStart)));
        EXPECT_FALSE(preset.id.isNull());
    }
    EXPECT_EQ(presets.at(2).toolAllowlist->first(), QStringLiteral("read_file"));
    EXPECT_EQ(presets.at(2).toolAllowlist->last(), QStringLiteral("get_env"));

    const QList<WorkflowPreset> again = WorkflowPresetsStorage::defaultPresets();
    for (qsizetype i = 0; i < presets.size(); ++i) {
        EXPECT_NE(again.at(i).id, presets.at(i).id);
    }
}

TEST(WorkflowPresetsStorage, AnythingButAnArrayOfPresetsGivesTheBuiltInOnes) {
    test::TemporaryHome home;
    QJsonObject withoutPrompt = presetObject(QStringLiteral("Broken"));
    withoutPrompt.remove(QStringLiteral("systemPrompt"));
    QJsonObject stepsAsText = presetObject(QStringLiteral("Broken"));
    stepsAsText.insert(QStringLiteral("maxAgentSteps"), QStringLiteral("150"));
    const struct {
        const char* name;
        QJsonValue stored;
    } cases[] = {
        {"an object", presetObject(QStringLiteral("Alone"))},
        {"a string", QStringLiteral("[]")},
        {"one preset without systemPrompt", QJsonArray{presetObject(QStringLiteral("Fine")), withoutPrompt}},
        {"steps as text", QJsonArray{stepsAsText}},
        {"data that is not JSON", QJsonObject{{QStringLiteral("data"), QStringLiteral("WzE=")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults defaults(home.file(QStringLiteral("defaults.json")));
        defaults.set(kKey, c.stored);
        const QList<WorkflowPreset> presets = WorkflowPresetsStorage::load(defaults);
        ASSERT_EQ(presets.size(), 4);
        EXPECT_EQ(presets.first().name, QStringLiteral("Refactor mode"));
    }
}

TEST(WorkflowPresetsStorage, AStoredListReplacesTheBuiltInOnesEntirely) {
    test::TemporaryHome home;
    const QJsonArray one{presetObject(QStringLiteral("Mine"))};
    const struct {
        const char* name;
        bool asData;
        QJsonArray stored;
        qsizetype count;
    } cases[] = {
        {"empty array as data", true, QJsonArray{}, 0},
        {"empty array", false, QJsonArray{}, 0},
        {"one preset as data", true, one, 1},
        {"one preset", false, one, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults defaults(home.file(QStringLiteral("defaults.json")));
        if (c.asData) {
            defaults.setData(kKey, QJsonDocument(c.stored).toJson());
        } else {
            defaults.set(kKey, c.stored);
        }
        const QList<WorkflowPreset> presets = WorkflowPresetsStorage::load(defaults);
        ASSERT_EQ(presets.size(), c.count);
        if (c.count == 1) {
            EXPECT_EQ(presets.first().name, QStringLiteral("Mine"));
            EXPECT_EQ(presets.first().id.toString(QUuid::WithoutBraces).toUpper(),
                      QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
        }
    }
}

TEST(WorkflowPreset, OptionalFieldsAreAbsentWhenMissingAndLeftOutWhenWritten) {
    const auto decoded = decodeWorkflowPreset(presetObject(QStringLiteral("Plain")));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().description().toStdString();
    EXPECT_FALSE(decoded->toolAllowlist.has_value());
    EXPECT_FALSE(decoded->maxAgentSteps.has_value());
    EXPECT_EQ(encodeWorkflowPreset(*decoded), presetObject(QStringLiteral("Plain")));

    WorkflowPreset full = *decoded;
    full.toolAllowlist = QStringList{};
    full.maxAgentSteps = 7;
    const QJsonObject encoded = encodeWorkflowPreset(full);
    EXPECT_EQ(encoded.value(QStringLiteral("toolAllowlist")), QJsonArray{});
    EXPECT_EQ(encoded.value(QStringLiteral("maxAgentSteps")), 7);
    EXPECT_EQ(decodeWorkflowPreset(encoded), full);
}

} // namespace
} // namespace tolva
