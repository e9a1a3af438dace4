#include "core/json_coding.h"
#include "providers/ai_model_registry.h"
#include "providers/model_catalogue.h"
#include "providers/ollama_model_discovery.h"
#include "providers/provider_migration.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tolva {
namespace {

const QString kConfigurations = QStringLiteral("AIProviderConfigurations");

class AIModelRegistryTest : public ::testing::Test {
protected:
    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    InMemoryKeychain backend;
    KeychainStorage keychain{backend};

    // Stored configurations in the current form, past the one-time migration.
    void storeConfigurations(const QJsonArray& array) {
        defaults.set(ProviderMigration::kDoneKey, true);
        defaults.setData(kConfigurations, JsonEncode::compact(array));
    }

    QJsonArray storedConfigurations() const {
        const auto data = defaults.data(kConfigurations);
        return data ? parseJson(*data).value_or(QJsonValue()).toArray() : QJsonArray();
    }

    static QStringList names(const QList<EnhancedAIModel>& models) {
        QStringList list;
        for (const auto& model : models) {
            list.append(model.displayName);
        }
        return list;
    }
};

TEST_F(AIModelRegistryTest, FirstStartHasFiveDefaultConfigurationsWithoutKeysAndOnlyOllamaConfigured) {
    AIModelRegistry registry(defaults, keychain);

    for (const AIProvider provider : allProviders()) {
        SCOPED_TRACE(rawValue(provider).toStdString());
        const auto configuration = registry.getProviderConfig(provider);
        ASSERT_TRUE(configuration.has_value());
        EXPECT_EQ(*configuration, ProviderConfiguration::make(provider));
        EXPECT_EQ(configuration->baseURL, defaultBaseURL(provider));
        EXPECT_EQ(registry.isProviderConfigured(provider), provider == AIProvider::ollama);
    }
    EXPECT_EQ(defaults.boolean(ProviderMigration::kDoneKey), true);
    EXPECT_EQ(defaults.string(QStringLiteral("CurrentAIProvider")), QStringLiteral("anthropic"));
}

TEST_F(AIModelRegistryTest, AnOlderStoredFormMovesItsKeysIntoTheKeychainOnceAndIsRemoved) {
    defaults.setData(kConfigurations, JsonEncode::compact(QJsonArray{
                                          QJsonObject{{"provider", "anthropic"}, {"apiKey", "sk-ant-old"}},
                                          QJsonObject{{"provider", "openai"}, {"apiKey", ""}},
                                          QJsonObject{{"provider", "ollama"}, {"apiKey", "local"}},
                                      }));
    {
        AIModelRegistry registry(defaults, keychain);
        ASSERT_TRUE(test::waitUntil([&] { return registry.keysLoaded(); }));
        EXPECT_EQ(keychain.get(QStringLiteral("AnthropicAPIKey")), QStringLiteral("sk-ant-old"));
        EXPECT_EQ(keychain.get(QStringLiteral("OpenAIAPIKey")), std::nullopt);
        EXPECT_EQ(keychain.get(QStringLiteral("OllamaAPIKey")), std::nullopt);
        EXPECT_FALSE(defaults.contains(kConfigurations));
        EXPECT_EQ(registry.getProviderConfig(AIProvider::anthropic)->apiKey, QStringLiteral("sk-ant-old"));
        EXPECT_TRUE(registry.isProviderConfigured(AIProvider::anthropic));
    }
    // The next start does not migrate again: a stored value survives it.
    defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("gemini"));
    storeConfigurations(QJsonArray{QJsonObject{{"provider", "openai"},
                                               {"baseURL", "http://proxy.local/v1"},
                                               {"isEnabled", true},
                                               {"customHeaders", QJsonObject{}}}});
    AIModelRegistry second(defaults, keychain);
    EXPECT_EQ(defaults.string(QStringLiteral("CurrentAIProvider")), QStringLiteral("gemini"));
    EXPECT_EQ(second.getProviderConfig(AIProvider::openAI)->baseURL, QStringLiteral("http://proxy.local/v1"));
}

TEST_F(AIModelRegistryTest, StoredConfigurationsDecodeAllOrNothing) {
    const QJsonObject valid{{"provider", "openai"},
                            {"baseURL", "http://first"},
                            {"isEnabled", true},
                            {"customHeaders", QJsonObject{{"X-A", "1"}}}};
    QJsonObject secondOpenAI = valid;
    secondOpenAI.insert("baseURL", "http://second");
    QJsonObject noBase = valid;
    noBase.remove("baseURL");
    QJsonObject qwen = valid;
    qwen.insert("provider", "qwen");
    QJsonObject noHeaders = valid;
    noHeaders.remove("customHeaders");
    QJsonObject numberHeader = valid;
    numberHeader.insert("customHeaders", QJsonObject{{"X-A", 1}});

    struct Case {
        const char* name;
        QJsonArray stored;
        std::optional<QString> openAIBase; // no value: the whole value was ignored
    };
    const Case cases[] = {
        {"a later entry replaces an earlier one", {valid, secondOpenAI}, QStringLiteral("http://second")},
        {"no base address stays none", {noBase}, std::nullopt},
        {"an unknown provider spoils everything", {valid, qwen}, defaultBaseURL(AIProvider::openAI)},
        {"a missing required key spoils everything", {valid, noHeaders}, defaultBaseURL(AIProvider::openAI)},
        {"a header that is no text spoils everything", {numberHeader}, defaultBaseURL(AIProvider::openAI)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.store(KeychainStorage::kService, QStringLiteral("OpenAIAPIKey"), QStringLiteral("sk-openai"));
        storeConfigurations(c.stored);
        AIModelRegistry registry(defaults, keychain);
        ASSERT_TRUE(test::waitUntil([&] { return registry.keysLoaded(); }));
        const auto openAI = registry.getProviderConfig(AIProvider::openAI);
        ASSERT_TRUE(openAI.has_value());
        EXPECT_EQ(openAI->baseURL, c.openAIBase);
        EXPECT_EQ(openAI->apiKey, QStringLiteral("sk-openai")) << "keys load whatever the stored value held";
        EXPECT_EQ(registry.getProviderConfig(AIProvider::google),
                  ProviderConfiguration::make(AIProvider::google));
    }
    storeConfigurations({valid});
    AIModelRegistry registry(defaults, keychain);
    EXPECT_EQ(registry.getProviderConfig(AIProvider::openAI)->customHeaders,
              (QMap<QString, QString>{{QStringLiteral("X-A"), QStringLiteral("1")}}));
}

TEST_F(AIModelRegistryTest, KeysAreTrimmedEmptyDeletesAndNoKeyIsEverSaved) {
    AIModelRegistry registry(defaults, keychain);

    EXPECT_TRUE(QCoro::waitFor(registry.setAPIKey(QStringLiteral("  sk-openai \n"), AIProvider::openAI)));
    EXPECT_EQ(keychain.get(QStringLiteral("OpenAIAPIKey")), QStringLiteral("sk-openai"));
    EXPECT_EQ(registry.getProviderConfig(AIProvider::openAI)->apiKey, QStringLiteral("sk-openai"));
    EXPECT_TRUE(registry.isProviderConfigured(AIProvider::openAI));

    QCoro::waitFor(registry.setAPIKey(QStringLiteral("sk-ant"), AIProvider::anthropic));
    QCoro::waitFor(registry.setAPIKey(QStringLiteral(" \t "), AIProvider::anthropic));
    EXPECT_EQ(keychain.get(QStringLiteral("AnthropicAPIKey")), std::nullopt);
    EXPECT_EQ(registry.getProviderConfig(AIProvider::anthropic)->apiKey, std::nullopt);
    EXPECT_FALSE(registry.isProviderConfigured(AIProvider::anthropic));
    QCoro::waitFor(registry.setAPIKey(QString(), AIProvider::ollama));
    EXPECT_TRUE(registry.isProviderConfigured(AIProvider::ollama));

    registry.saveProviderConfigurations();
    const QJsonArray stored = storedConfigurations();
    ASSERT_EQ(stored.size(), 5);
    const QByteArray file = [&] {
        QFile f(defaults.filePath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_FALSE(file.contains("sk-openai"));
    for (const QJsonValue& entry : stored) {
        EXPECT_EQ(entry.toObject().keys(),
                  (QStringList{"baseURL", "customHeaders", "isEnabled", "provider"}));
    }
}

TEST_F(AIModelRegistryTest, ChangingTheBaseAddressKeepsTheKeyInMemory) {
    AIModelRegistry registry(defaults, keychain);
    QCoro::waitFor(registry.setAPIKey(QStringLiteral("sk-openai"), AIProvider::openAI));

    registry.updateProviderConfiguration(AIProvider::openAI, std::nullopt,
                                         QStringLiteral("http://proxy.local/v1"));
    auto openAI = registry.getProviderConfig(AIProvider::openAI);
    EXPECT_EQ(openAI->apiKey, QStringLiteral("sk-openai"));
    EXPECT_EQ(openAI->baseURL, QStringLiteral("http://proxy.local/v1"));
    EXPECT_TRUE(registry.isProviderConfigured(AIProvider::openAI));
    EXPECT_EQ(keychain.get(QStringLiteral("OpenAIAPIKey")), QStringLiteral("sk-openai"));

    // No base address goes back to the default; the keychain is not touched.
    registry.updateProviderConfiguration(AIProvider::openAI, std::nullopt, std::nullopt);
    openAI = registry.getProviderConfig(AIProvider::openAI);
    EXPECT_EQ(openAI->baseURL, defaultBaseURL(AIProvider::openAI));
    EXPECT_EQ(openAI->apiKey, QStringLiteral("sk-openai"));

    // A key given with the change is trimmed and stored; the result is saved.
    registry.updateProviderConfiguration(AIProvider::google, QStringLiteral(" g-key "),
                                         QStringLiteral("http://g"));
    EXPECT_EQ(registry.getProviderConfig(AIProvider::google)->apiKey, QStringLiteral("g-key"));
    // Written on the keychain's worker, before anything asked after it.
    const KeychainRead stored = QCoro::waitFor(keychain.read(QStringLiteral("GoogleAPIKey")));
    EXPECT_EQ(stored.secret, QStringLiteral("g-key"));
    AIModelRegistry reloaded(defaults, keychain);
    ASSERT_TRUE(test::waitUntil([&] { return reloaded.keysLoaded(); }));
    EXPECT_EQ(reloaded.getProviderConfig(AIProvider::google)->baseURL, QStringLiteral("http://g"));
    EXPECT_EQ(reloaded.getProviderConfig(AIProvider::google)->apiKey, QStringLiteral("g-key"));
    EXPECT_EQ(reloaded.getProviderConfig(AIProvider::openAI)->apiKey, QStringLiteral("sk-openai"));
}

TEST(ProviderConfigurationTest, RequestsUseTheConfiguredBaseUnlessItIsAbsentOrEmpty) {
    ProviderConfiguration openAI{AIProvider::openAI, std::nullopt, std::nullopt};
    EXPECT_EQ(openAI.requestBaseURL(), defaultBaseURL(AIProvider::openAI));
    openAI.baseURL = QString();
    EXPECT_EQ(openAI.requestBaseURL(), defaultBaseURL(AIProvider::openAI));
    // A malformed address is not repaired into the default: its request must fail.
    openAI.baseURL = QStringLiteral(" http://[::1 ");
    EXPECT_EQ(openAI.requestBaseURL(), QStringLiteral(" http://[::1 "));
}

TEST_F(AIModelRegistryTest, ModelQueriesFollowCatalogueOrderAndNames) {
    AIModelRegistry registry(defaults, keychain);

    EXPECT_EQ(names(registry.getModels(AIProvider::anthropic)),
              (QStringList{"Claude Fable 5", "Claude Haiku 4.5", "Claude Opus 4.8", "Claude Sonnet 5"}));
    EXPECT_EQ(names(registry.getModels(AIProvider::openRouter)),
              (QStringList{"Claude Sonnet 5 (OpenRouter)", "GPT-5.3 Codex (OpenRouter)",
                           "Gemini 3 Pro (OpenRouter)", "Qwen3 Coder (OpenRouter)"}));
    EXPECT_EQ(names(registry.getModels(AIProvider::google)),
              (QStringList{"Gemini 2.5 Flash", "Gemini 3 Pro"}));
    EXPECT_TRUE(registry.defaultModel().hasSameFields(defaultModelCatalog().first()));
    EXPECT_EQ(registry.defaultModel(AIProvider::openRouter)->id, QStringLiteral("anthropic/claude-sonnet-5"));
    EXPECT_EQ(registry.getModel(QStringLiteral("Claude-opus-4-8")), std::nullopt);
    EXPECT_EQ(registry.defaultModel(AIProvider::ollama), std::nullopt);

    using OllamaModelDiscovery::discoveredModel;
    registry.replaceModels(AIProvider::ollama, {discoveredModel("qwen2.5-coder", {}),
                                                discoveredModel("llama3", {}), defaultModelCatalog().at(4)});
    EXPECT_EQ(names(registry.getModels(AIProvider::ollama)), (QStringList{"llama3", "qwen2.5-coder"}));
    EXPECT_EQ(registry.defaultModel(AIProvider::ollama)->id, QStringLiteral("llama3"));
    EXPECT_EQ(registry.getModels(AIProvider::openAI).size(), 2) << "models of other providers are not taken";

    registry.replaceModels(AIProvider::ollama, {});
    EXPECT_TRUE(registry.getModels(AIProvider::ollama).isEmpty());
    EXPECT_EQ(registry.getModel(QStringLiteral("qwen/qwen3-coder"))->provider, AIProvider::openRouter);
    EXPECT_EQ(
        registry.getModels(AIProvider::anthropic).size() + registry.getModels(AIProvider::openAI).size() +
            registry.getModels(AIProvider::google).size() + registry.getModels(AIProvider::openRouter).size(),
        12);
}

} // namespace
} // namespace tolva
