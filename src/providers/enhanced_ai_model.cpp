#include "providers/enhanced_ai_model.h"

namespace tolva {

namespace {

namespace key {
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
} // namespace key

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
        {key::supportsTools, c.supportsTools},
        {key::supportsVision, c.supportsVision},
        {key::supportsStreaming, c.supportsStreaming},
        {key::supportsFunctionCalling, c.supportsFunctionCalling},
        {key::supportsJSONMode, c.supportsJSONMode},
        {key::supportsSystemMessages, c.supportsSystemMessages},
        {key::supportsParallelToolUse, c.supportsParallelToolUse},
    };
    JsonEncode::insertIfPresent(object, key::maxTokens, c.maxTokens);
    if (!c.supportsTemperature) {
        object.insert(key::supportsTemperature, false);
    }
    return object;
}

QJsonObject encodeModelPricing(const ModelPricing& p) {
    return QJsonObject{
        {key::inputPricePer1K, p.inputPricePer1K},
        {key::outputPricePer1K, p.outputPricePer1K},
        {key::currency, p.currency},
    };
}

QJsonObject encodeEnhancedAIModel(const EnhancedAIModel& m) {
    QJsonObject object{
        {key::id, m.id},
        {key::provider, rawValue(m.provider)},
        {key::modelID, m.modelID},
        {key::displayName, m.displayName},
        {key::description, m.description},
        {key::contextWindow, m.contextWindow},
        {key::maxOutput, m.maxOutput},
        {key::requiresPaidTier, m.requiresPaidTier},
        {key::capabilities, encodeModelCapabilities(m.capabilities)},
    };
    JsonEncode::insertIfPresent(object, key::pricing, m.pricing, encodeModelPricing);
    return object;
}

Decoded<ModelCapabilities> decodeModelCapabilities(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    ModelCapabilities c;
    c.supportsTools = d.boolean(key::supportsTools);
    c.supportsVision = d.boolean(key::supportsVision);
    c.supportsStreaming = d.boolean(key::supportsStreaming);
    c.supportsFunctionCalling = d.boolean(key::supportsFunctionCalling);
    c.supportsJSONMode = d.boolean(key::supportsJSONMode);
    c.maxTokens = d.optionalInteger(key::maxTokens);
    c.supportsSystemMessages = d.boolean(key::supportsSystemMessages);
    c.supportsParallelToolUse = d.boolean(key::supportsParallelToolUse);
    c.supportsTemperature = d.optionalBoolean(key::supportsTemperature).value_or(true);
    return d.finish(std::move(c));
}

Decoded<ModelPricing> decodeModelPricing(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    ModelPricing p;
    p.inputPricePer1K = d.number(key::inputPricePer1K);
    p.outputPricePer1K = d.number(key::outputPricePer1K);
    p.currency = d.string(key::currency);
    return d.finish(std::move(p));
}

Decoded<EnhancedAIModel> decodeEnhancedAIModel(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    EnhancedAIModel m;
    m.id = d.string(key::id);
    m.provider = d.enumeration<AIProvider>(key::provider);
    m.modelID = d.string(key::modelID);
    m.displayName = d.string(key::displayName);
    m.description = d.string(key::description);
    m.contextWindow = d.integer(key::contextWindow);
    m.maxOutput = d.integer(key::maxOutput);
    m.requiresPaidTier = d.boolean(key::requiresPaidTier);
    const QJsonObject capabilities = d.object(key::capabilities);
    if (!d.ok()) {
        return std::unexpected(*d.error());
    }
    auto decodedCapabilities = decodeModelCapabilities(capabilities, joinPath(path, key::capabilities));
    if (!decodedCapabilities) {
        return std::unexpected(decodedCapabilities.error());
    }
    m.capabilities = *decodedCapabilities;
    const QJsonValue pricing = value.toObject().value(key::pricing);
    if (!pricing.isUndefined() && !pricing.isNull()) {
        auto decodedPricing = decodeModelPricing(pricing, joinPath(path, key::pricing));
        if (!decodedPricing) {
            return std::unexpected(decodedPricing.error());
        }
        m.pricing = std::move(*decodedPricing);
    }
    return d.finish(std::move(m));
}

} // namespace tolva
