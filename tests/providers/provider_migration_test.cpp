#include "core/json_coding.h"
#include "providers/provider_migration.h"
#include "support/temporary_home.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <map>

namespace tolva {
namespace {

const QString kConfigurations = QStringLiteral("AIProviderConfigurations");
const QString kProvider = QStringLiteral("CurrentAIProvider");
const QString kModel = QStringLiteral("CurrentAIModel");

class ProviderMigrationTest : public ::testing::Test {
protected:
    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    std::map<QString, QString> keychain;
    bool keychainWorks = true;

    void migrate() {
        ProviderMigration::runIfNeeded(defaults, [this](const QString& account, const QString& value) {
            if (keychainWorks) {
                keychain[account] = value;
            }
            return keychainWorks;
        });
    }

    void storeLegacyList(const QJsonArray& list) {
        defaults.setData(kConfigurations, JsonEncode::compact(list));
    }
};

TEST_F(ProviderMigrationTest, FirstLaunchWithNothingStoredSelectsAnthropicAndRecordsTheRun) {
    migrate();
    EXPECT_EQ(defaults.string(kProvider), QStringLiteral("anthropic"));
    EXPECT_FALSE(defaults.contains(kModel));
    EXPECT_EQ(defaults.boolean(ProviderMigration::kDoneKey), true);
    EXPECT_TRUE(keychain.empty());
}

TEST_F(ProviderMigrationTest, LegacyKeysMoveToTheKeychainAndObsoleteSettingsGo) {
    storeLegacyList(QJsonArray{
        QJsonObject{{"provider", "anthropic"}, {"apiKey", "sk-ant-legacy"}, {"baseURL", "https://x"}},
        QJsonObject{{"provider", "openai"}, {"apiKey", ""}},
        QJsonObject{{"provider", "ollama"}, {"apiKey", "local"}},
        QJsonObject{{"provider", "qwen"}, {"apiKey", "qwen-key"}},
        QJsonObject{{"provider", "Google"}, {"apiKey", "wrong-case"}},
        QJsonObject{{"provider", "openrouter"}},
    });
    defaults.set(kProvider, QStringLiteral("qwen"));
    defaults.set(kModel, QStringLiteral("qwen-plus"));
    defaults.set(QStringLiteral("QwenBaseURL"), QStringLiteral("https://qwen.example"));
    defaults.set(QStringLiteral("SelectedModel"), QStringLiteral("gpt-4"));

    migrate();

    EXPECT_EQ(keychain,
              (std::map<QString, QString>{{"AnthropicAPIKey", "sk-ant-legacy"}, {"QwenAPIKey", "qwen-key"}}));
    EXPECT_FALSE(defaults.contains(kConfigurations));
    EXPECT_EQ(defaults.string(kProvider), QStringLiteral("anthropic"));
    EXPECT_EQ(defaults.string(kModel), QStringLiteral("claude-sonnet-5"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("QwenBaseURL")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("SelectedModel")));
}

TEST_F(ProviderMigrationTest, UnreadableLegacyDataIsDroppedWithoutStoringAnything) {
    for (const QByteArray& stored :
         {QByteArray("not json"), QByteArray(R"([{"provider":"anthropic","apiKey":"k"},3])"),
          QByteArray(R"({"provider":"anthropic","apiKey":"k"})")}) {
        SCOPED_TRACE(stored.toStdString());
        defaults.remove(ProviderMigration::kDoneKey);
        defaults.setData(kConfigurations, stored);
        migrate();
        EXPECT_TRUE(keychain.empty());
        EXPECT_FALSE(defaults.contains(kConfigurations));
    }
}

TEST_F(ProviderMigrationTest, ASecondLaunchChangesNothing) {
    migrate();
    defaults.set(kProvider, QStringLiteral("gemini"));
    defaults.set(kModel, QStringLiteral("llama3"));
    storeLegacyList(QJsonArray{QJsonObject{{"provider", "anthropic"}, {"apiKey", "late"}}});

    migrate();

    EXPECT_EQ(defaults.string(kProvider), QStringLiteral("gemini"));
    EXPECT_EQ(defaults.string(kModel), QStringLiteral("llama3"));
    EXPECT_TRUE(defaults.contains(kConfigurations));
    EXPECT_TRUE(keychain.empty());
}

TEST_F(ProviderMigrationTest, AKeyTheKeychainRefusesDoesNotStopTheMigration) {
    keychainWorks = false;
    storeLegacyList(QJsonArray{QJsonObject{{"provider", "anthropic"}, {"apiKey", "sk-ant-legacy"}}});
    migrate();
    EXPECT_FALSE(defaults.contains(kConfigurations));
    EXPECT_EQ(defaults.boolean(ProviderMigration::kDoneKey), true);
}

TEST(ModelIDMigrationTest, MapsEarlierIdsOntoTheCatalogue) {
    const std::pair<const char*, const char*> cases[] = {
        {"Claude-3-Opus", "Claude-3-Opus"},
        {"gpt-4o-mini", "gpt-4o-mini"},
        {"gemini-1.5-pro", "gemini-1.5-pro"},
        {"openai/gpt-4o-mini", "openai/gpt-4o-mini"},
        {"vertex-gemini", "claude-haiku-4-5"}, // "gemini" without the hyphen holds "mini"
        {"mini-sonnet", "claude-haiku-4-5"},
        {"GPT4-Turbo", "claude-haiku-4-5"},
        {"qwen-plus", "claude-sonnet-5"},
        {"llama3.1:8b", "claude-opus-4-8"},
        {"", "claude-opus-4-8"},
    };
    for (const auto& [from, to] : cases) {
        EXPECT_EQ(ModelIDMigration::map(QString::fromUtf8(from)), QString::fromUtf8(to)) << from;
    }
}

} // namespace
} // namespace tolva
