#include "providers/model_catalogue.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(ModelCatalogueTest, ProvidersAreStoredByTheirExactRawValue) {
    EXPECT_EQ(fromRaw<AIProvider>(u"openrouter"), AIProvider::openRouter);
    EXPECT_EQ(fromRaw<AIProvider>(u"OpenRouter"), std::nullopt);
    EXPECT_EQ(fromRaw<AIProvider>(u""), std::nullopt);
    EXPECT_EQ(fromRaw<AIProvider>(u"qwen"), std::nullopt);
    EXPECT_EQ(keychainAccount(AIProvider::openRouter), QStringLiteral("OpenRouterAPIKey"));
    for (const AIProvider provider : allProviders()) {
        SCOPED_TRACE(rawValue(provider).toStdString());
        const QUrl base(defaultBaseURL(provider));
        EXPECT_TRUE(base.isValid());
        EXPECT_FALSE(defaultBaseURL(provider).endsWith(u'/'));
        EXPECT_EQ(base.scheme(), provider == AIProvider::ollama ? u"http" : u"https");
    }
    EXPECT_EQ(defaultBaseURL(AIProvider::ollama), QStringLiteral("http://localhost:11434/v1"));
}

// OLLAMA_HOST as the local server's ecosystem writes it: host and port, with or
// without a scheme; what names no address leaves the built-in default.
TEST(ModelCatalogueTest, OllamaHostNamesTheLocalServersDefaultAddress) {
    const struct {
        const char* value;
        std::optional<QString> base;
    } cases[] = {
        {"127.0.0.1:11435", QStringLiteral("http://127.0.0.1:11435/v1")},
        {" gpu-box ", QStringLiteral("http://gpu-box:11434/v1")},
        {":9000", QStringLiteral("http://127.0.0.1:9000/v1")},
        {"http://10.0.0.5:8080/", QStringLiteral("http://10.0.0.5:8080/v1")},
        {"https://models.example/ollama", QStringLiteral("https://models.example:443/ollama/v1")},
        {"[::1]:11500", QStringLiteral("http://[::1]:11500/v1")},
        {"::1", QStringLiteral("http://[::1]:11434/v1")},
        {"host:port", std::nullopt},
        {"ftp://host:21", std::nullopt},
        {"[::1", std::nullopt},
    };
    const QByteArray saved = qgetenv("OLLAMA_HOST");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(localServerBase(QString::fromLatin1(c.value)), c.base);
        qputenv("OLLAMA_HOST", c.value);
        EXPECT_EQ(defaultBaseURL(AIProvider::ollama), c.base.value_or(builtInBaseURL(AIProvider::ollama)));
        EXPECT_EQ(defaultBaseURL(AIProvider::openAI), builtInBaseURL(AIProvider::openAI));
    }
    saved.isNull() ? qunsetenv("OLLAMA_HOST") : qputenv("OLLAMA_HOST", saved);
}

TEST(ModelCatalogueTest, BuiltInCatalogueKeepsItsOrderAndTexts) {
    const auto models = defaultModelCatalog();
    ASSERT_EQ(models.size(), 12);
    EXPECT_EQ(models.first().id, QStringLiteral("claude-opus-4-8"));
    EXPECT_EQ(models.last().id, QStringLiteral("qwen/qwen3-coder"));
    EXPECT_FALSE(models.last().capabilities.supportsVision);
    EXPECT_TRUE(models.last().capabilities.supportsTools);
    QStringList paid;
    for (const EnhancedAIModel& model : models) {
        EXPECT_EQ(model.id, model.modelID);
        if (model.requiresPaidTier) {
            paid.append(model.id);
        }
        EXPECT_EQ(model.pricing.has_value(), model.provider == AIProvider::anthropic)
            << model.id.toStdString();
    }
    EXPECT_EQ(paid, QStringList{QStringLiteral("claude-fable-5")});
    EXPECT_EQ(models.at(1).description.toUtf8(),
              QByteArray("Anthropic's most capable model \xE2\x80\x94 premium, pick it deliberately"));
}

TEST(ModelCatalogueTest, ModelsCodeOptionalFieldsOnlyWhenPresentAndCompareById) {
    EnhancedAIModel model = defaultModelCatalog().at(4); // no pricing
    const QJsonObject encoded = encodeEnhancedAIModel(model);
    EXPECT_FALSE(encoded.contains(QStringLiteral("pricing")));
    EXPECT_FALSE(
        encoded.value(QStringLiteral("capabilities")).toObject().contains(QStringLiteral("maxTokens")));
    EXPECT_EQ(encoded.value(QStringLiteral("provider")).toString(), QStringLiteral("openai"));

    const auto decoded = decodeEnhancedAIModel(encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->hasSameFields(model));

    model.capabilities.maxTokens = 4096;
    model.pricing = ModelPricing{0.5, 1.5, QStringLiteral("USD")};
    const auto withOptionals = decodeEnhancedAIModel(encodeEnhancedAIModel(model));
    ASSERT_TRUE(withOptionals.has_value());
    EXPECT_TRUE(withOptionals->hasSameFields(model));

    QJsonObject missing = encoded;
    missing.remove(QStringLiteral("maxOutput"));
    const auto failed = decodeEnhancedAIModel(missing);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().path, QStringLiteral("maxOutput"));

    EnhancedAIModel renamed = model;
    renamed.displayName = QStringLiteral("Another name");
    renamed.description = QStringLiteral("Another description");
    EXPECT_EQ(renamed, model);
    EXPECT_FALSE(renamed.hasSameFields(model));
}

// Which models are sent the stored temperature is decided once, in the
// catalogue; the stored form of a model that takes one does not change.
TEST(ModelCatalogueTest, ModelsThatRefuseAnyTemperatureButTheirOwnSayISo) {
    for (const char* refuses : {"gpt-5", "gpt-5.2", "gpt-5.3-codex", "gpt-5-mini", "openai/gpt-5.3-codex",
                                "o1", "o1-mini", "o3", "o3-mini", "o4-mini"}) {
        EXPECT_FALSE(takesSamplingTemperature(QString::fromUtf8(refuses))) << refuses;
    }
    for (const char* takes :
         {"gpt-4o", "gpt-4.1", "gpt-50", "o30", "claude-sonnet-5", "anthropic/claude-sonnet-5",
          "qwen/qwen3-coder", "omni", "gemini-3-pro", "llama3.2"}) {
        EXPECT_TRUE(takesSamplingTemperature(QString::fromUtf8(takes))) << takes;
    }
    QStringList refusing;
    for (const EnhancedAIModel& model : defaultModelCatalog()) {
        if (!model.capabilities.supportsTemperature) {
            refusing.append(model.id);
        }
    }
    EXPECT_EQ(refusing, (QStringList{"gpt-5.2", "gpt-5.3-codex", "openai/gpt-5.3-codex"}));

    const EnhancedAIModel gpt = defaultModelCatalog().at(4);
    const QJsonObject encoded = encodeModelCapabilities(gpt.capabilities);
    EXPECT_EQ(encoded.value(QStringLiteral("supportsTemperature")), QJsonValue(false));
    EXPECT_EQ(decodeModelCapabilities(encoded)->supportsTemperature, false);
    const QJsonObject takesOne = encodeModelCapabilities(defaultModelCatalog().first().capabilities);
    EXPECT_FALSE(takesOne.contains(QStringLiteral("supportsTemperature")));
    EXPECT_EQ(decodeModelCapabilities(takesOne)->supportsTemperature, true);
}

} // namespace
} // namespace tolva
