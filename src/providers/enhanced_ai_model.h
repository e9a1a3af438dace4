#pragma once

#include "core/json_coding.h"
#include "providers/ai_provider.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tolva {

struct ModelCapabilities {
    bool supportsTools = false;
    bool supportsVision = false;
    bool supportsStreaming = false;
    bool supportsFunctionCalling = false;
    bool supportsJSONMode = false;
    std::optional<qint64> maxTokens;
    bool supportsSystemMessages = false;
    bool supportsParallelToolUse = false;
    // False for models that refuse any sampling temperature but their own (the
    // GPT-5 family, reasoning models): their requests carry none.
    bool supportsTemperature = true;

    bool operator==(const ModelCapabilities&) const = default;
};

// List prices of 1,000 tokens.
struct ModelPricing {
    double inputPricePer1K = 0;
    double outputPricePer1K = 0;
    QString currency;

    bool operator==(const ModelPricing&) const = default;
};

// One model Tolva can use. Outside the registry a model is referred to only by
// its `id`, so two records with the same id are the same model.
struct EnhancedAIModel {
    QString id;
    AIProvider provider = AIProvider::anthropic;
    // What the provider's API is sent.
    QString modelID;
    QString displayName;
    QString description;
    qint64 contextWindow = 0;
    qint64 maxOutput = 0;
    bool requiresPaidTier = false;
    ModelCapabilities capabilities;
    std::optional<ModelPricing> pricing;

    bool operator==(const EnhancedAIModel& other) const { return id == other.id; }
    // Every field equal, for observers that must notice a rediscovered model
    // whose limits changed under the same id.
    bool hasSameFields(const EnhancedAIModel& other) const;
};

// The stored form: one object keyed by field name; "maxTokens" and "pricing" are
// written only when present and read as absent when missing, and
// "supportsTemperature" only when false and read as true when missing, so a
// model that takes a temperature keeps the form it always had.
QJsonObject encodeModelCapabilities(const ModelCapabilities& capabilities);
QJsonObject encodeModelPricing(const ModelPricing& pricing);
QJsonObject encodeEnhancedAIModel(const EnhancedAIModel& model);

Decoded<ModelCapabilities> decodeModelCapabilities(const QJsonValue& value, const QString& path = {});
Decoded<ModelPricing> decodeModelPricing(const QJsonValue& value, const QString& path = {});
Decoded<EnhancedAIModel> decodeEnhancedAIModel(const QJsonValue& value, const QString& path = {});

} // namespace tolva
