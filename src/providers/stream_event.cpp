/*
 * Converts streamed tool call pieces to JSON and back. The function part has its own pair of
 * converters, which the outer pair calls for the nested "function" object. Encoding always yields
 * an object, while decoding yields the record or an error.
 */
#include "providers/stream_event.h"

namespace tolva {

QJsonObject encodeToolCallFunctionDelta(const ToolCallFunctionDelta& function) {
    QJsonObject object;
    JsonEncode::insertIfPresent(object, QStringLiteral("name"), function.name);
    JsonEncode::insertIfPresent(object, QStringLiteral("arguments"), function.arguments);
    return object;
}

Decoded<ToolCallFunctionDelta> decodeToolCallFunctionDelta(const QJsonValue& value, const QString& path) {
    JsonDecoder decoder(value, path);
    ToolCallFunctionDelta function;
    function.name = decoder.optionalString(QStringLiteral("name"));
    function.arguments = decoder.optionalString(QStringLiteral("arguments"));
    return decoder.finish(std::move(function));
}

QJsonObject encodeToolCallDelta(const ToolCallDelta& delta) {
    QJsonObject object;
    // Tests for presence, not value: index 0 is a real position and must be written.
    if (delta.index) {
        object.insert(QStringLiteral("index"), QJsonValue(*delta.index));
    }
    JsonEncode::insertIfPresent(object, QStringLiteral("id"), delta.id);
    JsonEncode::insertIfPresent(object, QStringLiteral("type"), delta.type);
    JsonEncode::insertIfPresent(object, QStringLiteral("function"), delta.function,
                                encodeToolCallFunctionDelta);
    JsonEncode::insertIfPresent(object, QStringLiteral("thoughtSignature"), delta.thoughtSignature);
    return object;
}

Decoded<ToolCallDelta> decodeToolCallDelta(const QJsonValue& value, const QString& path) {
    JsonDecoder decoder(value, path);
    ToolCallDelta delta;
    delta.index = decoder.optionalInteger(QStringLiteral("index"));
    delta.id = decoder.optionalString(QStringLiteral("id"));
    delta.type = decoder.optionalString(QStringLiteral("type"));
    delta.thoughtSignature = decoder.optionalString(QStringLiteral("thoughtSignature"));
    const QString functionKey = QStringLiteral("function");
    // toObject() gives an empty object for a value of any other type, so the lookup then finds
    // undefined and the branch below is skipped.
    const QJsonValue function = value.toObject().value(functionKey);
    // Skipped once the decoder has failed, so an error in the nested object cannot take the place
    // of the earlier one.
    if (decoder.ok() && !function.isUndefined() && !function.isNull()) {
        auto decoded = decodeToolCallFunctionDelta(function, decoder.pathOf(functionKey));
        if (!decoded) {
            // The nested error is returned at once, and the fields already read are dropped.
            return std::unexpected(decoded.error());
        }
        delta.function = std::move(*decoded);
    }
    return decoder.finish(std::move(delta));
}

} // namespace tolva
