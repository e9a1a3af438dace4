/*
 * Builds the built-in model records from a literal table and answers questions about model ids:
 * which one a provider starts with, and whether one takes a chosen temperature. Each table row
 * goes through one builder, which fills in the shared capabilities and then asks the temperature
 * check, so that the answer is stored in the record. Apart from a constant list of id prefixes
 * nothing is kept between calls.
 */
#include "providers/model_catalogue.h"

#include <QStringList>
#include <algorithm>

namespace tolva {

namespace {

// Leaves supportsTemperature alone, because that depends on the model id; builtIn sets it
// afterwards.
ModelCapabilities fullCapabilities() {
    ModelCapabilities c;
    c.supportsTools = true;
    c.supportsVision = true;
    c.supportsStreaming = true;
    c.supportsFunctionCalling = true;
    c.supportsJSONMode = true;
    c.supportsSystemMessages = true;
    c.supportsParallelToolUse = true;
    return c;
}

// The id and modelID start out equal: lookups and the stored selection go by id, while modelID is
// the name passed on with a request. A row that gives no price leaves pricing empty rather than
// zero.
EnhancedAIModel builtIn(const char* id, AIProvider provider, const char* name, const char* description,
                        qint64 contextWindow, qint64 maxOutput, bool requiresPaidTier = false,
                        std::optional<ModelPricing> pricing = std::nullopt) {
    EnhancedAIModel m;
    m.id = QString::fromUtf8(id);
    m.provider = provider;
    m.modelID = m.id;
    m.displayName = QString::fromUtf8(name);
    m.description = QString::fromUtf8(description);
    m.contextWindow = contextWindow;
    m.maxOutput = maxOutput;
    m.requiresPaidTier = requiresPaidTier;
    m.capabilities = fullCapabilities();
    // Must come after the line above, which overwrites the whole struct. For "gpt-5.2" this stores
    // false, for "claude-opus-4-8" true.
    m.capabilities.supportsTemperature = takesSamplingTemperature(m.modelID);
    m.pricing = std::move(pricing);
    return m;
}

ModelPricing usd(double input, double output) {
    return ModelPricing{input, output, QStringLiteral("USD")};
}

} // namespace

QList<EnhancedAIModel> defaultModelCatalog() {
    using P = AIProvider;
    // The Qwen row must stay the last one, because its vision flag is cleared through last()
    // below; a row added after it would lose vision in its place.
    QList<EnhancedAIModel> models{
        builtIn("claude-opus-4-8", P::anthropic, "Claude Opus 4.8",
                "Default — long-horizon agentic coding and the strongest all-rounder", 1000000, 128000, false,
                usd(0.005, 0.025)),
        builtIn("claude-fable-5", P::anthropic, "Claude Fable 5",
                "Anthropic's most capable model — premium, pick it deliberately", 1000000, 128000, true,
                usd(0.01, 0.05)),
        builtIn("claude-sonnet-5", P::anthropic, "Claude Sonnet 5",
                "Near-Opus coding quality at a third of the price", 1000000, 128000, false,
                usd(0.003, 0.015)),
        builtIn("claude-haiku-4-5", P::anthropic, "Claude Haiku 4.5",
                "Fastest and cheapest — drafting, lookups, light edits", 200000, 64000, false,
                usd(0.001, 0.005)),
        builtIn("gpt-5.2", P::openAI, "GPT-5.2", "OpenAI's general flagship — reasoning and broad tasks",
                400000, 128000),
        builtIn("gpt-5.3-codex", P::openAI, "GPT-5.3 Codex", "OpenAI's agentic coding model", 400000, 128000),
        builtIn("gemini-3-pro", P::google, "Gemini 3 Pro", "Google's flagship — strong multimodal reasoning",
                1000000, 65536),
        builtIn("gemini-2.5-flash", P::google, "Gemini 2.5 Flash",
                "Fast and cheap Gemini for high-volume work", 1000000, 65536),
        builtIn("anthropic/claude-sonnet-5", P::openRouter, "Claude Sonnet 5 (OpenRouter)",
                "Sonnet 5 routed through OpenRouter", 1000000, 128000),
        builtIn("openai/gpt-5.3-codex", P::openRouter, "GPT-5.3 Codex (OpenRouter)",
                "Codex routed through OpenRouter", 400000, 128000),
        builtIn("google/gemini-3-pro", P::openRouter, "Gemini 3 Pro (OpenRouter)",
                "Gemini 3 Pro routed through OpenRouter", 1000000, 65536),
        builtIn("qwen/qwen3-coder", P::openRouter, "Qwen3 Coder (OpenRouter)",
                "The legacy Qwen coding lane, via OpenRouter", 262144, 65536),
    };
    // The Qwen lane reads no images.
    models.last().capabilities.supportsVision = false;
    return models;
}

// Compares a view of the id, case-sensitively, with each family prefix. "openai/gpt-5.3-codex"
// loses its first 7 characters, then starts with "gpt-5" and goes on with ".", so the result is
// false. Other vendor prefixes stay on: "anthropic/claude-sonnet-5" matches no family and gives
// true.
bool takesSamplingTemperature(const QString& modelID) {
    static const QStringList fixedFamilies{QStringLiteral("gpt-5"), QStringLiteral("o1"),
                                           QStringLiteral("o3"), QStringLiteral("o4")};
    QStringView name(modelID);
    if (name.startsWith(u"openai/")) {
        name = name.sliced(7);
    }
    return std::none_of(fixedFamilies.cbegin(), fixedFamilies.cend(), [name](const QString& family) {
        // "o3", "o3-mini" and "gpt-5.2" are of their families, "o30" and "gpt-50" are not.
        return name.startsWith(family) &&
               (name.size() == family.size() || !name.at(family.size()).isLetterOrNumber());
    });
}

// The ids here repeat rows of defaultModelCatalog for the same provider. Nothing checks that they
// agree, so change both together.
std::optional<QString> preferredModelID(AIProvider provider) {
    switch (provider) {
    case AIProvider::anthropic:
        return kDefaultModelID;
    case AIProvider::openAI:
        return QStringLiteral("gpt-5.2");
    case AIProvider::google:
        return QStringLiteral("gemini-3-pro");
    case AIProvider::openRouter:
        return QStringLiteral("anthropic/claude-sonnet-5");
    case AIProvider::ollama:
        return std::nullopt;
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets the
    // compiler warn when a provider is added without a case.
    return std::nullopt;
}

// Written out by hand so that it does not depend on the table it stands in for. The name and
// limits repeat the catalogue row and must change with it; capabilities not set here keep the
// defaults of ModelCapabilities.
EnhancedAIModel standbyDefaultModel() {
    EnhancedAIModel m;
    m.id = kDefaultModelID;
    m.provider = AIProvider::anthropic;
    m.modelID = kDefaultModelID;
    m.displayName = QStringLiteral("Claude Opus 4.8");
    m.description = QStringLiteral("Default model");
    m.contextWindow = 1000000;
    m.maxOutput = 128000;
    m.capabilities.supportsTools = true;
    m.capabilities.supportsStreaming = true;
    m.capabilities.supportsFunctionCalling = true;
    m.capabilities.supportsSystemMessages = true;
    return m;
}

} // namespace tolva
