#include "providers/model_catalogue.h"
#include "providers/model_router.h"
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
        for (const EnhancedAIModel& m : ModelRouter::fallbackChain(type, fallback, *registry)) {
            ids.append(m.id);
        }
        return ids;
    }
};

// A side request carries the user's code and words: it stays with the primary
// model's provider, whatever keys are held for the others.
TEST_F(ModelRouterTest, TheChainHoldsOnlyModelsOfThePrimaryModelsProvider) {
    configure({AIProvider::anthropic, AIProvider::openAI, AIProvider::google, AIProvider::openRouter});
    const QString local = QStringLiteral("qwen2.5-coder:7b");
    struct Case {
        TaskType type;
        QString fallback;
        QStringList expected;
    };
    const Case cases[] = {
        {TaskType::reflection, QStringLiteral("gpt-5.2"), {"gpt-5.2"}},
        {TaskType::debugging, QStringLiteral("gemini-3-pro"), {"gemini-3-pro"}},
        {TaskType::debugging, QStringLiteral("anthropic/claude-sonnet-5"), {"anthropic/claude-sonnet-5"}},
        {TaskType::reflection, local, {local}},
        {TaskType::debugging, local, {local}},
        {TaskType::general, local, {local}},
        {TaskType::reflection,
         QStringLiteral("claude-opus-4-8"),
         {"claude-haiku-4-5", "claude-sonnet-5", "claude-opus-4-8"}},
        {TaskType::debugging, QStringLiteral("claude-sonnet-5"), {"claude-opus-4-8", "claude-sonnet-5"}},
        {TaskType::synthesis,
         QStringLiteral("claude-haiku-4-5"),
         {"claude-sonnet-5", "claude-opus-4-8", "claude-haiku-4-5"}},
        {TaskType::general, QStringLiteral("claude-sonnet-5"), {"claude-sonnet-5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.type).toStdString() + " for " + c.fallback.toStdString());
        const QStringList ids = chain(c.type, model(c.fallback));
        EXPECT_EQ(ids, c.expected);
        EXPECT_EQ(std::set<QString>(ids.cbegin(), ids.cend()).size(), size_t(ids.size()));
    }
    // Without any key the chain is the same: the request then fails as not configured.
    for (const AIProvider provider : allProviders()) {
        registry->setAPIKey(QString(), provider);
    }
    EXPECT_EQ(chain(TaskType::reflection, model(QStringLiteral("gpt-5.2"))), QStringList{"gpt-5.2"});
}

TEST_F(ModelRouterTest, PreferredModelsAreTheRegistrysRecordsAndMissingOnesAreSkipped) {
    configure({AIProvider::anthropic, AIProvider::openAI});

    EnhancedAIModel stale = model(QStringLiteral("claude-sonnet-5"));
    stale.displayName = QStringLiteral("Sonnet as the run remembered it");
    const auto withStale = ModelRouter::fallbackChain(TaskType::reflection, stale, *registry);
    ASSERT_EQ(withStale.size(), 2);
    EXPECT_EQ(withStale[1].id, stale.id);
    EXPECT_EQ(withStale[1].displayName, QStringLiteral("Claude Sonnet 5"));

    // Only Haiku is left of the preferred models; a fallback unknown to the registry still runs.
    registry->replaceModels(AIProvider::anthropic, {model(QStringLiteral("claude-haiku-4-5"))});
    EnhancedAIModel custom = model(QStringLiteral("claude-haiku-4-5"));
    custom.id = QStringLiteral("my-fine-tune");
    EXPECT_EQ(chain(TaskType::reflection, custom), (QStringList{"claude-haiku-4-5", "my-fine-tune"}));
    EXPECT_EQ(chain(TaskType::debugging, custom), QStringList{"my-fine-tune"});

    // A local model named like a catalogue model is its own chain.
    EnhancedAIModel namesake = model(QStringLiteral("qwen2.5-coder:7b"));
    namesake.id = QStringLiteral("claude-haiku-4-5");
    const auto local = ModelRouter::fallbackChain(TaskType::reflection, namesake, *registry);
    ASSERT_EQ(local.size(), 1);
    EXPECT_EQ(local[0].provider, AIProvider::ollama);
}

} // namespace
} // namespace tolva
