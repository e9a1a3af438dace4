#pragma once

#include "core/json_coding.h"
#include "mcp/wire/json_rpc.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tolva {

struct JSONSchemaProperty;

// The element schema of an array-typed property. A property cannot hold a
// property by value, so it holds this shared, never-changed box; copies of a
// schema share their boxes. Compares by the property it holds.
class JSONSchemaPropertyRef {
public:
    explicit JSONSchemaPropertyRef(JSONSchemaProperty value);
    const JSONSchemaProperty& value() const { return *value_; }
    friend bool operator==(const JSONSchemaPropertyRef& a, const JSONSchemaPropertyRef& b);

private:
    std::shared_ptr<const JSONSchemaProperty> value_;
};

// One property of a tool's input, in the subset of JSON Schema that tools are
// described with: one type name, string enumerations, one element schema.
struct JSONSchemaProperty {
    std::optional<QString> type;
    std::optional<QString> description;
    std::optional<QStringList> enumValues;       // "enum"
    std::optional<AnyCodableValue> defaultValue; // "default"
    std::optional<JSONSchemaPropertyRef> items;
    std::optional<QMap<QString, JSONSchemaProperty>> properties;
    std::optional<QStringList> required;

    bool operator==(const JSONSchemaProperty&) const;
};

// The top level of a tool's input schema.
struct JSONSchema {
    std::optional<QString> type;
    std::optional<QMap<QString, JSONSchemaProperty>> properties;
    std::optional<QStringList> required;
    std::optional<JSONSchemaProperty> items;
    std::optional<QString> description;
    std::optional<bool> additionalProperties;

    bool operator==(const JSONSchema&) const;
};

// Keys outside the subset ("title", "format", "minimum" ...) are dropped. A member
// of the wrong form (a list of types, numeric enumeration values, a schema under
// "additionalProperties", a list under "items") fails the whole schema.
Decoded<JSONSchemaProperty> decodeJSONSchemaProperty(const QJsonValue& value, const QString& path = {});
Decoded<JSONSchema> decodeJSONSchema(const QJsonValue& value, const QString& path = {});
// Present members only; a boxed element schema is written as a plain object.
QJsonObject encodeJSONSchemaProperty(const JSONSchemaProperty& property);
QJsonObject encodeJSONSchema(const JSONSchema& schema);

} // namespace tolva
