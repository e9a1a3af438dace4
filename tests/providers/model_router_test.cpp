#include "providers/model_catalogue.h"
#include "providers/model_router.h"
#include "providers/multi_provider_ai_service.h"
#include "providers/ollama_model_discovery.h"
#include "providers/provider_migration.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QJsonValue>
#include <gtest/gtest.h>
#include <set>

namespace tolva {
namespace {

TEST(TaskTypeTest, RawValuesAreExactAndCaseSensitive) {
    const std::pair<TaskType, const char*> cases[] = {
        {TaskType::reasoning, "reasoning"}, {TaskType::planning, "planning"},
        {TaskType::fileOps, "file_ops"},    {TaskType::search, "search"},
        {TaskType::codeGen, "code_gen"},    {TaskType::synthesis, "synthesis"},
        {TaskType::writing, "writing"},     {TaskType::web, "web"},
        {TaskType::research, "research"},   {TaskType::testing, "testing"},
        {TaskType::debugging, "debugging"}, {TaskType::reflection, "reflection"},
        {TaskType::general, "general"},
    };
    std::vector<TaskType> declared;
    for (const auto& [type, raw] : cases) {
        declared.push_back(type);
        EXPECT_EQ(rawValue(type), QLatin1String(raw));
        EXPECT_EQ(fromRaw<TaskType>(QString::fromLatin1(raw)), type) << raw;
        EXPECT_EQ(decodeTaskType(encodeTaskType(type)), type) << raw;
    }
    EXPECT_EQ(allCases<TaskType>(), declared);

    for (const char* other : {"fileOps", "codeGen", "File_ops", "GENERAL", " general", ""}) {
        EXPECT_EQ(fromRaw<TaskType>(QString::fromLatin1(other)), std::nullopt) << other;
        EXPECT_FALSE(decodeTaskType(QJsonValue(QLatin1String(other))).has_value()) << other;
    }
    EXPECT_FALSE(decodeTaskType(QJsonValue(3)).has_value());
}

TEST(TaskTypeTest, EachTaskTypePrefersItsModels) {
    const QString opus = QStringLiteral("claude-opus-4-8");
    const QString sonnet = QStringLiteral("claude-sonnet-5");
    const QString haiku = QStringLiteral("claude-haiku-4-5");
    const std::pair<TaskType, QStringList> cases[] = {
        {TaskType::reasoning, {opus, sonnet}},
        {TaskType::planning, {opus, sonnet}},
        {TaskType::fileOps, {haiku, sonnet}},
        {TaskType::search, {haiku, sonnet}},
        {TaskType::codeGen, {opus, sonnet}},
        {TaskType::testing, {opus, sonnet}},
        {TaskType::synthesis, {sonnet, opus}},
        {TaskType::writing, {sonnet, opus}},
        {TaskType::web, {sonnet, haiku}},
        {TaskType::research, {sonnet, haiku}},
        {TaskType::debugging, {opus, sonnet}},
        {TaskType::reflection, {haiku, sonnet}},
        {TaskType::general, {}},
    };
    for (const auto& [type, ids] : cases) {
        EXPECT_EQ(ModelRouter::preferredModelIDs(type), ids) << rawValue(type).toStdString();
    }
}

class ModelRouterTest : public ::testing::Test {
protected:
    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    InMemoryKeychain backend;
    KeychainStorage keychain{backend};
    std::optional<AIModelRegistry> registry;

    void SetUp() override {
        defaults.set(ProviderMigration::kDoneKey, true);
        registry.emplace(defaults, keychain);
        // A local model, so the one provider that needs no key has something to offer.
        registry->replaceModels(AIProvider::ollama, {OllamaModelDiscovery::discoveredModel(
                                                        QStringLiteral("qwen2.5-coder:7b"), {})});
    }

    void configure(std::initializer_list<AIProvider> providers) {
        for (const AIProvider provider : providers) {
            registry->setAPIKey(QStringLiteral("key-") + rawValue(provider), provider);
        }
    }

    EnhancedAIModel model(const QString& id) const {
        const auto found = registry->getModel(id);
        EXPECT_TRUE(found.has_value()) << id.toStdString();
        return found.value_or(EnhancedAIModel{});
    }

    QStringList chain(TaskType type, const EnhancedAIModel& fallback) const {
        QStringList ids;
        for (const EnhancedAIModel& m : ModelRouter::fallbackChain(type, fallback, *registry, defaults)) {
            ids.append(m.id);
        }
        return ids;
    }
};

TEST_F(ModelRouterTest, TheChainSkipsUnconfiguredProvidersAndEndsWithTheCurrentModel) {
    using P = AIProvider;
    struct Case {
        const char* name;
        std::initializer_list<AIProvider> configured;
        TaskType type;
        const char* fallback;
        std::optional<const char*> current; // stored "CurrentAIModel"
        QStringList expected;
    };
    const Case cases[] = {
        {"preferred, then the fallback",
         {P::anthropic, P::openAI},
         TaskType::reflection,
         "gpt-5.2",
         "gpt-5.2",
         {"claude-haiku-4-5", "claude-sonnet-5", "gpt-5.2"}},
        {"a preferred fallback appears once",
         {P::anthropic},
         TaskType::debugging,
         "claude-sonnet-5",
         "claude-sonnet-5",
         {"claude-opus-4-8", "claude-sonnet-5"}},
        {"synthesis order",
         {P::anthropic, P::openAI},
         TaskType::synthesis,
         "gpt-5.2",
         "gpt-5.2",
         {"claude-sonnet-5", "claude-opus-4-8", "gpt-5.2"}},
        {"the current model closes the chain",
         {P::anthropic, P::openAI, P::google},
         TaskType::reflection,
         "gpt-5.2",
         "gemini-3-pro",
         {"claude-haiku-4-5", "claude-sonnet-5", "gpt-5.2", "gemini-3-pro"}},
        {"no current model stored: the provider's default",
         {P::anthropic, P::openAI},
         TaskType::web,
         "gpt-5.2",
         std::nullopt,
         {"claude-sonnet-5", "claude-haiku-4-5", "gpt-5.2", "claude-opus-4-8"}},
        {"without the preferred provider",
         {P::openAI},
         TaskType::reflection,
         "gpt-5.2",
         "gpt-5.3-codex",
         {"gpt-5.2", "gpt-5.3-codex"}},
        {"an unconfigured fallback is skipped",
         {P::google},
         TaskType::debugging,
         "gpt-5.2",
         "gemini-3-pro",
         {"gemini-3-pro"}},
        {"a local current model",
         {},
         TaskType::reflection,
         "claude-opus-4-8",
         "qwen2.5-coder:7b",
         {"qwen2.5-coder:7b"}},
        {"general: the fallback, then the current model",
         {P::anthropic, P::openAI},
         TaskType::general,
         "gpt-5.2",
         "claude-sonnet-5",
         {"gpt-5.2", "claude-sonnet-5"}},
        {"general with the current model as fallback",
         {P::openAI},
         TaskType::general,
         "gpt-5.2",
         "gpt-5.2",
         {"gpt-5.2"}},
        {"nothing usable: the fallback alone",
         {},
         TaskType::reflection,
         "gpt-5.2",
         "gemini-3-pro",
         {"gpt-5.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const AIProvider provider : allProviders()) {
            registry->setAPIKey(QString(), provider);
        }
        configure(c.configured);
        if (c.current) {
            defaults.set(MultiProviderAIService::kCurrentModelKey, QLatin1String(*c.current));
        } else {
            defaults.remove(MultiProviderAIService::kCurrentModelKey);
        }
        const QStringList ids = chain(c.type, model(QLatin1String(c.fallback)));
        EXPECT_EQ(ids, c.expected);
        EXPECT_EQ(std::set<QString>(ids.cbegin(), ids.cend()).size(), size_t(ids.size()));
    }
}

TEST_F(ModelRouterTest, TheCurrentModelFollowsTheStoredSelection) {
    configure({AIProvider::anthropic, AIProvider::openAI, AIProvider::google});
    // An id the registry no longer knows falls back to the stored provider's default.
    defaults.set(MultiProviderAIService::kCurrentModelKey, QStringLiteral("gpt-4-retired"));
    defaults.set(MultiProviderAIService::kCurrentProviderKey, QStringLiteral("google"));
    EXPECT_EQ(ModelRouter::currentModel(*registry, defaults).id, QStringLiteral("gemini-3-pro"));
    EXPECT_EQ(chain(TaskType::general, model(QStringLiteral("gpt-5.2"))),
              (QStringList{"gpt-5.2", "gemini-3-pro"}));

    // A local server without models has no default: the registry's default stands in.
    defaults.set(MultiProviderAIService::kCurrentProviderKey, QStringLiteral("ollama"));
    registry->replaceModels(AIProvider::ollama, {});
    EXPECT_EQ(ModelRouter::currentModel(*registry, defaults).id, kDefaultModelID);
}

TEST_F(ModelRouterTest, PreferredModelsAreTheRegistrysRecordsAndMissingOnesAreSkipped) {
    configure({AIProvider::anthropic, AIProvider::openAI});
    defaults.set(MultiProviderAIService::kCurrentModelKey, QStringLiteral("gpt-5.2"));

    EnhancedAIModel stale = model(QStringLiteral("claude-sonnet-5"));
    stale.displayName = QStringLiteral("Sonnet as the run remembered it");
    const auto withStale = ModelRouter::fallbackChain(TaskType::reflection, stale, *registry, defaults);
    ASSERT_EQ(withStale.size(), 3);
    EXPECT_EQ(withStale[1].id, stale.id);
    EXPECT_EQ(withStale[1].displayName, QStringLiteral("Claude Sonnet 5"));

    // Only Haiku is left of the preferred models; a fallback unknown to the registry still runs.
    registry->replaceModels(AIProvider::anthropic, {model(QStringLiteral("claude-haiku-4-5"))});
    EnhancedAIModel custom = model(QStringLiteral("gpt-5.2"));
    custom.id = QStringLiteral("my-fine-tune");
    EXPECT_EQ(chain(TaskType::reflection, custom),
              (QStringList{"claude-haiku-4-5", "my-fine-tune", "gpt-5.2"}));
    EXPECT_EQ(chain(TaskType::debugging, custom), (QStringList{"my-fine-tune", "gpt-5.2"}));
}

} // namespace
} // namespace tolva
