/*
 * Checks the default system prompt against a fixture file, and the workflow presets kept under one
 * UserDefaults key: what load gives when the key is unset, holds something unusable or holds a
 * list. The storage tests build their JSON by hand with presetObject, so they pin the stored
 * format itself. The last test takes a preset through decodeWorkflowPreset and
 * encodeWorkflowPreset in both directions.
 */
#include "core/preset_target.h"
#include "core/workflow_preset.h"
#include "support/fixtures.h"
#include "support/temporary_home.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Has to equal the key that load reads. With another name load would find nothing, and the tests
// that expect the built-in presets would pass without trying their stored values.
const QString kKey = QStringLiteral("TolvaWorkflowPresets");

// Holds enough fields to decode and neither of the optional ones, toolAllowlist and maxAgentSteps.
// The id is in upper case because that is how encoding writes it, and one test compares the whole
// object.
QJsonObject presetObject(const QString& name) {
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")},
        {QStringLiteral("name"), name},
        {QStringLiteral("modelRawValue"), QStringLiteral("some-model")},
        {QStringLiteral("systemPrompt"), QStringLiteral("Be brief.")},
    };
}

TEST(DefaultSystemPrompt, IsTheDocumentedTextByteForByte) {
    QFile file(test::fixturePath(QStringLiteral("system_prompt/default_system_prompt.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray expected = file.readAll();
    const QByteArray actual = defaultSystemPrompt().toUtf8();
    // Compared as bytes: a changed word, a trailing line break or a non-ASCII
    // quote all fail.
    EXPECT_EQ(actual, expected);
    // 34 line breaks with none at the end make 35 lines. This holds the text to its shape even if
    // the fixture and the prompt are changed together.
    EXPECT_EQ(actual.count('\n'), 34);
    EXPECT_FALSE(actual.endsWith('\n'));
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
        // -1 keeps a missing allowlist apart from an empty one, whose size would be 0.
        EXPECT_EQ(preset.toolAllowlist ? preset.toolAllowlist->size() : -1, expected[i].tools);
        EXPECT_EQ(preset.maxAgentSteps, expected[i].maxSteps);
        // Each built-in prompt is the full default prompt, a blank line, then the preset's own
        // focus, so a change to the default prompt reaches all four.
        EXPECT_TRUE(preset.systemPrompt.startsWith(defaultSystemPrompt() + QStringLiteral("\n\n") +
                                                   QLatin1String(expected[i].focusStart)));
        EXPECT_FALSE(preset.id.isNull());
    }
    EXPECT_EQ(presets.at(2).toolAllowlist->first(), QStringLiteral("read_file"));
    EXPECT_EQ(presets.at(2).toolAllowlist->last(), QStringLiteral("get_env"));

    // Built-in presets get new ids whenever the list is built, so an id from one built-in list
    // does not find the same preset in another.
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
    // One bad element rejects the whole array, so "Fine" is not kept beside the preset that lacks
    // its prompt. Types are not converted either: the text "150" is no step count, and a string
    // that reads "[]" is no array.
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

// An empty list is a valid stored value and must stay empty. Treating it like a missing one would
// bring back the four built-in presets after a user had removed them all.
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
        // load accepts the list in two forms, as serialized JSON bytes and as a JSON array set
        // directly, and must give the same presets for both.
        if (c.asData) {
            defaults.setData(kKey, QJsonDocument(c.stored).toJson());
        } else {
            defaults.set(kKey, c.stored);
        }
        const QList<WorkflowPreset> presets = WorkflowPresetsStorage::load(defaults);
        ASSERT_EQ(presets.size(), c.count);
        if (c.count == 1) {
            EXPECT_EQ(presets.first().name, QStringLiteral("Mine"));
            // QUuid prints in lower case, so the text is raised before it is compared with the
            // stored form.
            EXPECT_EQ(presets.first().id.toString(QUuid::WithoutBraces).toUpper(),
                      QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
        }
    }
}

TEST(WorkflowPreset, OptionalFieldsAreAbsentWhenMissingAndLeftOutWhenWritten) {
    const auto decoded = decodeWorkflowPreset(presetObject(QStringLiteral("Plain")));
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a decoded preset.
    ASSERT_TRUE(decoded.has_value()) << decoded.error().description().toStdString();
    EXPECT_FALSE(decoded->toolAllowlist.has_value());
    EXPECT_FALSE(decoded->maxAgentSteps.has_value());
    // Equality with the input shows that the absent fields are left out; a key written with a null
    // value would already differ.
    EXPECT_EQ(encodeWorkflowPreset(*decoded), presetObject(QStringLiteral("Plain")));

    WorkflowPreset full = *decoded;
    // An allowlist that is present but empty is not the same as no allowlist. It has to be written
    // as an empty array, and the comparison at the end checks that it is read back as present.
    full.toolAllowlist = QStringList{};
    full.maxAgentSteps = 7;
    const QJsonObject encoded = encodeWorkflowPreset(full);
    EXPECT_EQ(encoded.value(QStringLiteral("toolAllowlist")), QJsonArray{});
    EXPECT_EQ(encoded.value(QStringLiteral("maxAgentSteps")), 7);
    EXPECT_EQ(decodeWorkflowPreset(encoded), full);
}

} // namespace
} // namespace tolva
