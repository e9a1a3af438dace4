/*
 * Turns tool input schemas from Qt JSON into typed records and back, and compares them. Decoding
 * is recursive: the members under "items" and "properties" lead back into the property decoder,
 * and the path grows by one step per level so that a failure can name its place. Encoding walks
 * the same tree and writes only what is set. Each member therefore appears in a decoder, an
 * encoder and a comparison, which have to change together.
 */
#include "mcp/wire/json_schema.h"

#include "mcp/wire/wire_decoding.h"

#include <QJsonArray>

namespace tolva {

// The body is here because JSONSchemaProperty is still incomplete where the class is declared.
// Construction always fills the box, which value() relies on when it dereferences without a check;
// a moved-from ref has lost its box and must not be read.
JSONSchemaPropertyRef::JSONSchemaPropertyRef(JSONSchemaProperty value)
    : value_(std::make_shared<const JSONSchemaProperty>(std::move(value))) {}

// Compares what the boxes hold, not their addresses, so two schemas decoded separately from the
// same JSON are equal. The recursion ends at a property without items.
bool operator==(const JSONSchemaPropertyRef& a, const JSONSchemaPropertyRef& b) {
    return a.value() == b.value();
}

// An absent member differs from an empty one: no "required" is not equal to "required": []. Order
// counts in the lists, so the enumerations a, b and b, a are unequal.
bool JSONSchemaProperty::operator==(const JSONSchemaProperty& other) const {
    return type == other.type && description == other.description && enumValues == other.enumValues &&
           defaultValue == other.defaultValue && items == other.items && properties == other.properties &&
           required == other.required;
}

bool JSONSchema::operator==(const JSONSchema& other) const {
    return type == other.type && properties == other.properties && required == other.required &&
           items == other.items && description == other.description &&
           additionalProperties == other.additionalProperties;
}

namespace {

using PropertyMap = QMap<QString, JSONSchemaProperty>;

Decoded<JSONSchemaProperty> decodeElement(const QJsonValue& value, const QString& path) {
    return decodeJSONSchemaProperty(value, path);
}

// One property that does not decode fails the whole map, and the loop stops there.
Decoded<PropertyMap> decodeProperties(const QJsonValue& value, const QString& path) {
    // Without this check a list or a number would pass as a schema without properties, since
    // toObject() gives an empty object for either.
    if (!value.isObject()) {
        return std::unexpected(DecodingError{path, QStringLiteral("expected an object")});
    }
    PropertyMap properties;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // With the path "schema.properties" and the key "city", a failure inside is reported under
        // "schema.properties.city".
        auto property = decodeJSONSchemaProperty(it.value(), path + u'.' + it.key());
        if (!property) {
            return std::unexpected(property.error());
        }
        properties.insert(it.key(), std::move(*property));
    }
    return properties;
}

// An empty map becomes {}, so "properties": {} survives a round trip and stays distinct from no
// member.
QJsonObject encodeProperties(const PropertyMap& properties) {
    QJsonObject object;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        object.insert(it.key(), encodeJSONSchemaProperty(it.value()));
    }
    return object;
}

} // namespace

Decoded<JSONSchemaProperty> decodeJSONSchemaProperty(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    const QJsonObject object = value.toObject();
    JSONSchemaProperty property;
    property.type = d.optionalString(QStringLiteral("type"));
    property.description = d.optionalString(QStringLiteral("description"));
    property.enumValues = d.optionalStringArray(QStringLiteral("enum"));
    property.defaultValue =
        WireDecoding::optional<AnyCodableValue>(d, object, QStringLiteral("default"), decodeAnyCodableValue);
    // Decoded as a plain property first and boxed only when present; an unset result leaves the
    // member unset.
    if (auto items =
            WireDecoding::optional<JSONSchemaProperty>(d, object, QStringLiteral("items"), decodeElement)) {
        property.items = JSONSchemaPropertyRef(std::move(*items));
    }
    property.properties =
        WireDecoding::optional<PropertyMap>(d, object, QStringLiteral("properties"), decodeProperties);
    property.required = d.optionalStringArray(QStringLiteral("required"));
    // The readers above return plain values and nothing checks them one by one; success or failure
    // is settled here.
    return d.finish(std::move(property));
}

Decoded<JSONSchema> decodeJSONSchema(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    const QJsonObject object = value.toObject();
    JSONSchema schema;
    schema.type = d.optionalString(QStringLiteral("type"));
    schema.properties =
        WireDecoding::optional<PropertyMap>(d, object, QStringLiteral("properties"), decodeProperties);
    schema.required = d.optionalStringArray(QStringLiteral("required"));
    schema.items =
        WireDecoding::optional<JSONSchemaProperty>(d, object, QStringLiteral("items"), decodeElement);
    schema.description = d.optionalString(QStringLiteral("description"));
    schema.additionalProperties = d.optionalBoolean(QStringLiteral("additionalProperties"));
    return d.finish(std::move(schema));
}

// QJsonObject keeps its keys sorted, so the order of these insertions does not show in the output.
QJsonObject encodeJSONSchemaProperty(const JSONSchemaProperty& property) {
    QJsonObject object;
    JsonEncode::insertIfPresent(object, QStringLiteral("type"), property.type);
    JsonEncode::insertIfPresent(object, QStringLiteral("description"), property.description);
    JsonEncode::insertIfPresent(object, QStringLiteral("enum"), property.enumValues, JsonEncode::strings);
    JsonEncode::insertIfPresent(object, QStringLiteral("default"), property.defaultValue,
                                encodeAnyCodableValue);
    JsonEncode::insertIfPresent(
        object, QStringLiteral("items"), property.items,
        [](const JSONSchemaPropertyRef& items) { return encodeJSONSchemaProperty(items.value()); });
    JsonEncode::insertIfPresent(object, QStringLiteral("properties"), property.properties, encodeProperties);
    JsonEncode::insertIfPresent(object, QStringLiteral("required"), property.required, JsonEncode::strings);
    return object;
}

QJsonObject encodeJSONSchema(const JSONSchema& schema) {
    QJsonObject object;
    JsonEncode::insertIfPresent(object, QStringLiteral("type"), schema.type);
    JsonEncode::insertIfPresent(object, QStringLiteral("properties"), schema.properties, encodeProperties);
    JsonEncode::insertIfPresent(object, QStringLiteral("required"), schema.required, JsonEncode::strings);
    // Held by value at the top level, so the encoder is passed directly, with no box to open as in
    // a property.
    JsonEncode::insertIfPresent(object, QStringLiteral("items"), schema.items, encodeJSONSchemaProperty);
    JsonEncode::insertIfPresent(object, QStringLiteral("description"), schema.description);
    JsonEncode::insertIfPresent(object, QStringLiteral("additionalProperties"), schema.additionalProperties);
    return object;
}

} // namespace tolva
