#include "providers/enhanced_ai_model.h"

namespace tolva {

namespace {

namespace model_key {
const QString supportsTools = QStringLiteral("supportsTools");
const QString supportsVision = QStringLiteral("supportsVision");
const QString supportsStreaming = QStringLiteral("supportsStreaming");
const QString supportsFunctionCalling = QStringLiteral("supportsFunctionCalling");
const QString supportsJSONMode = QStringLiteral("supportsJSONMode");
const QString maxTokens = QStringLiteral("maxTokens");
const QString supportsSystemMessages = QStringLiteral("supportsSystemMessages");
const QString supportsParallelToolUse = QStringLiteral("supportsParallelToolUse");
const QString supportsTemperature = QStringLiteral("supportsTemperature");
const QString inputPricePer1K = QStringLiteral("inputPricePer1K");
const QString outputPricePer1K = QStringLiteral("outputPricePer1K");
const QString currency = QStringLiteral("currency");
const QString id = QStringLiteral("id");
const QString provider = QStringLiteral("provider");
const QString modelID = QStringLiteral("modelID");
const QString displayName = QStringLiteral("displayName");
const QString description = QStringLiteral("description");
const QString contextWindow = QStringLiteral("contextWindow");
const QString maxOutput = QStringLiteral("maxOutput");
const QString requiresPaidTier = QStringLiteral("requiresPaidTier");
const QString capabilities = QStringLiteral("capabilities");
const QString pricing = QStringLiteral("pricing");
} // namespace model_key

QString joinPath(const QString& path, const QString& key) {
    return path.isEmpty() ? key : path + u'.' + key;
}

} // namespace

bool EnhancedAIModel::hasSameFields(const EnhancedAIModel& other) const {
    return id == other.id && provider == other.provider && modelID == other.modelID &&
           displayName == other.displayName && description == other.description &&
           contextWindow == other.contextWindow && maxOutput == other.maxOutput &&
           requiresPaidTier == other.requiresPaidTier && capabilities == other.capabilities &&
           pricing == other.pricing;
}

QJsonObject encodeModelCapabilities(const ModelCapabilities& c) {
    QJsonObject object{
        {model_key::supportsTools, c.supportsTools},
        {model_key::supportsVision, c.supportsVision},
        {model_key::supportsStreaming, c.supportsStreaming},
        {model_key::supportsFunctionCalling, c.supportsFunctionCalling},
        {model_key::supportsJSONMode, c.supportsJSONMode},
        {model_key::supportsSystemMessages, c.supportsSystemMessages},
        {model_key::supportsParallelToolUse, c.supportsParallelToolUse},
    };
    JsonEncode::insertIfPresent(object, model_key::maxTokens, c.maxTokens);
    if (!c.supportsTemperature) {
        object.insert(model_key::supportsTemperature, false);
    }
    return object;
}

QJsonObject encodeModelPricing(const ModelPricing& p) {
    return QJsonObject{
        {model_key::inputPricePer1K, p.inputPricePer1K},
        {model_key::outputPricePer1K, p.outputPricePer1K},
        {model_key::currency, p.currency},
    };
}

QJsonObject encodeEnhancedAIModel(const EnhancedAIModel& m) {
    QJsonObject object{
        {model_key::id, m.id},
        {model_key::provider, rawValue(m.provider)},
        {model_key::modelID, m.modelID},
        {model_key::displayName, m.displayName},
        {model_key::description, m.description},
        {model_key::contextWindow, m.contextWindow},
        {model_key::maxOutput, m.maxOutput},
        {model_key::requiresPaidTier, m.requiresPaidTier},
        {model_key::capabilities, encodeModelCapabilities(m.capabilities)},
    };
    JsonEncode::insertIfPresent(object, model_key::pricing, m.pricing, encodeModelPricing);
    return object;
}

Decoded<ModelCapabilities> decodeModelCapabilities(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    ModelCapabilities c;
    c.supportsTools = d.boolean(model_key::supportsTools);
    c.supportsVision = d.boolean(model_key::supportsVision);
    c.supportsStreaming = d.boolean(model_key::supportsStreaming);
    c.supportsFunctionCalling = d.boolean(model_key::supportsFunctionCalling);
    c.supportsJSONMode = d.boolean(model_key::supportsJSONMode);
    c.maxTokens = d.optionalInteger(model_key::maxTokens);
    c.supportsSystemMessages = d.boolean(model_key::supportsSystemMessages);
    c.supportsParallelToolUse = d.boolean(model_key::supportsParallelToolUse);
    c.supportsTemperature = d.optionalBoolean(model_key::supportsTemperature).value_or(true);
    return d.finish(std::move(c));
}

Decoded<ModelPricing> decodeModelPricing(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    ModelPricing p;
    p.inputPricePer1K = d.number(model_key::inputPricePer1K);
    p.outputPricePer1K = d.number(model_key::outputPricePer1K);
    p.currency = d.string(model_key::currency);
    return d.finish(std::move(p));
}

Decoded<EnhancedAIModel> decodeEnhancedAIModel(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    EnhancedAIModel m;
    m.id = d.string(model_key::id);
    m.provider = d.enumeration<AIProvider>(model_key::provider);
    m.modelID = d.string(model_key::modelID);
    m.displayName = d.string(model_key::displayName);
    m.description = d.string(model_key::description);
    m.contextWindow = d.integer(model_key::contextWindow);
    m.maxOutput = d.integer(model_key::maxOutput);
    m.requiresPaidTier = d.boolean(model_key::requiresPaidTier);
    const QJsonObject capabilities = d.object(model_key::capabilities);
    if (!d.ok()) {
        return std::unexpected(*d.error());
    }
    auto decodedCapabilities = decodeModelCapabilities(capabilities, joinPath(path, model_key::capabilities));
    if (!decodedCapabilities) {
        return std::unexpected(decodedCapabilities.error());
    }
    m.capabilities = *decodedCapabilities;
    const QJsonValue pricing = value.toObject().value(model_key::pricing);
    if (!pricing.isUndefined() && !pricing.isNull()) {
        auto decodedPricing = decodeModelPricing(pricing, joinPath(path, model_key::pricing));
        if (!decodedPricing) {
            return std::unexpected(decodedPricing.error());
        }
        m.pricing = std::move(*decodedPricing);
    }
    return d.finish(std::move(m));
}

} // namespace tolva
