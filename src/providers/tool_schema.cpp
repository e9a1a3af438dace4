#include "providers/tool_schema.h"

#include <QJsonArray>
#include <QSet>
#include <algorithm>

namespace tolva::ToolSchema {

namespace {

const QString parametersKey = QStringLiteral("parameters");

const QSet<QString>& removedKeywords() {
    static const QSet<QString> keywords{
        QStringLiteral("$schema"),          QStringLiteral("additionalProperties"),
        QStringLiteral("default"),          QStringLiteral("examples"),
        QStringLiteral("pattern"),          QStringLiteral("format"),
        QStringLiteral("minLength"),        QStringLiteral("maxLength"),
        QStringLiteral("minimum"),          QStringLiteral("maximum"),
        QStringLiteral("exclusiveMinimum"), QStringLiteral("exclusiveMaximum"),
        QStringLiteral("minItems"),         QStringLiteral("maxItems"),
    };
    return keywords;
}

// Tests the elements where they lie: a QJsonValue of each would take a reference
// on its object and drop it again.
bool holdsOnlyObjects(const QJsonArray& list) {
    return std::all_of(list.begin(), list.end(), [](QJsonValueConstRef v) { return v.isObject(); });
}

QJsonValue sanitizeValue(const QJsonValue& value) {
    if (value.isObject()) {
        return sanitizeGeminiSchema(value.toObject());
    }
    if (value.isArray() && holdsOnlyObjects(value.toArray())) {
        QJsonArray cleaned;
        const QJsonArray elements = value.toArray();
        for (const QJsonValue& element : elements) {
            cleaned.append(sanitizeGeminiSchema(element.toObject()));
        }
        return cleaned;
    }
    return value;
}

// Parameter names are not keywords: every one stays, and its schema is cleaned.
QJsonObject sanitizeProperties(const QJsonObject& properties) {
    QJsonObject cleaned;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        cleaned.insert(it.key(), sanitizeValue(it.value()));
    }
    return cleaned;
}

} // namespace

QJsonObject anthropicInputSchema(const QJsonObject& function) {
    const QJsonValue parameters = function.value(parametersKey);
    return parameters.isObject() ? parameters.toObject()
                                 : QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}};
}

void addGeminiParameters(QJsonObject& declaration, const QJsonObject& function, GeminiForm form) {
    const QJsonValue parameters = function.value(parametersKey);
    if (!parameters.isObject()) {
        return;
    }
    switch (form) {
    case GeminiForm::jsonSchema:
        declaration.insert(kGeminiJsonSchemaField, parameters);
        return;
    case GeminiForm::openAPISubset:
        declaration.insert(parametersKey, sanitizeGeminiSchema(parameters.toObject()));
        return;
    }
}

QJsonObject sanitizeGeminiSchema(const QJsonObject& schema) {
    QJsonObject cleaned;
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        if (removedKeywords().contains(it.key())) {
            continue;
        }
        if (it.key() == u"properties" && it.value().isObject()) {
            cleaned.insert(it.key(), sanitizeProperties(it.value().toObject()));
        } else {
            cleaned.insert(it.key(), sanitizeValue(it.value()));
        }
    }
    return cleaned;
}

} // namespace tolva::ToolSchema
