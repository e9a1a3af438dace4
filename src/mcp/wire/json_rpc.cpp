/*
 * Decodes JSON-RPC responses, errors and ids from JSON values, and builds the texts of outgoing
 * messages. Decoding stops at the first problem and returns it with a dotted path to the offending
 * member. The overloads that take Qt values convert them first and then share the same checks.
 * Encoding leaves unset optional members out instead of writing null.
 */
#include "mcp/wire/json_rpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace tolva {

namespace {

// Compact form has no line breaks, as those inside strings are escaped, so each message is a
// single line of text.
QByteArray compactText(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const QString kJsonRpcVersion = QStringLiteral("2.0");

// An empty path means the root, so no leading dot appears: "error" and "code" give "error.code",
// an empty path and "code" give "code".
QString join(const QString& path, const QString& key) {
    return path.isEmpty() ? key : path + u'.' + key;
}

QString kindName(AnyCodableValue::Kind kind) {
    switch (kind) {
    case AnyCodableValue::Kind::boolean:
        return QStringLiteral("a Boolean");
    case AnyCodableValue::Kind::integer:
    // Both numeric kinds share a name because JSON itself has one number type.
    case AnyCodableValue::Kind::real:
        return QStringLiteral("a number");
    case AnyCodableValue::Kind::string:
        return QStringLiteral("a string");
    case AnyCodableValue::Kind::array:
        return QStringLiteral("an array");
    case AnyCodableValue::Kind::object:
        return QStringLiteral("an object");
    case AnyCodableValue::Kind::null:
        break;
    }
    return QStringLiteral("null");
}

// Only the kind of the found value enters the message, not its contents, as in "expected a string
// but found a number".
DecodingError expected(const QString& path, const char* what, const AnyCodableValue& found) {
    return DecodingError{
        path,
        QStringLiteral("expected %1 but found %2").arg(QLatin1StringView(what), kindName(found.kind()))};
}

// A real is refused even when whole, so an id written 1.0 and read by readJsonValue() fails.
// Number and string ids stay apart: 7 and "7" are different ids.
Decoded<JSONRPCId> idFrom(const AnyCodableValue& value, const QString& path) {
    if (value.kind() == AnyCodableValue::Kind::integer) {
        return JSONRPCId(value.toInteger());
    }
    if (value.kind() == AnyCodableValue::Kind::string) {
        return JSONRPCId(value.toString());
    }
    return std::unexpected(DecodingError{path, QStringLiteral("Expected int or string")});
}

} // namespace

Decoded<AnyCodableValue> decodeAnyCodableValue(const QJsonValue& value, const QString& path) {
    // Checked before the conversion, which would quietly turn undefined into null.
    if (value.isUndefined()) {
        return std::unexpected(DecodingError{path, QStringLiteral("Unsupported JSON type")});
    }
    return AnyCodableValue::fromJson(value);
}

Decoded<JSONRPCId> decodeJSONRPCId(const QJsonValue& value, const QString& path) {
    return idFrom(AnyCodableValue::fromJson(value), path);
}

QJsonValue encodeJSONRPCId(const JSONRPCId& id) {
    if (const auto* number = std::get_if<qint64>(&id)) {
        return QJsonValue(*number);
    }
    return QJsonValue(std::get<QString>(id));
}

Decoded<JSONRPCError> decodeJSONRPCError(const AnyCodableValue& value, const QString& path) {
    if (value.kind() != AnyCodableValue::Kind::object) {
        return std::unexpected(expected(path, "an object", value));
    }
    JSONRPCError error;
    const QString codeKey = QStringLiteral("code");
    const AnyCodableValue& code = value.member(codeKey);
    // member() gives null for a missing key as well, so presence is tested before the kind;
    // otherwise a missing code would be reported as a null one.
    if (!value.hasMember(codeKey)) {
        return std::unexpected(DecodingError{join(path, codeKey), QStringLiteral("key not found")});
    }
    // A whole real is accepted as a code: -32600.0 becomes -32600, while 1.5 fails. The bound is
    // 2^53, below which every whole number has an exact double and the cast cannot overflow;
    // infinity and reals at or beyond the bound get the whole number message too.
    if (code.kind() == AnyCodableValue::Kind::integer) {
        error.code = code.toInteger();
    } else if (code.kind() == AnyCodableValue::Kind::real && std::trunc(code.toDouble()) == code.toDouble() &&
               std::abs(code.toDouble()) < 9.007199254740992e15) {
        error.code = static_cast<qint64>(code.toDouble());
    } else if (code.kind() == AnyCodableValue::Kind::real) {
        return std::unexpected(DecodingError{join(path, codeKey), QStringLiteral("expected a whole number")});
    } else {
        return std::unexpected(expected(join(path, codeKey), "a number", code));
    }
    const QString messageKey = QStringLiteral("message");
    const AnyCodableValue& message = value.member(messageKey);
    if (!value.hasMember(messageKey)) {
        return std::unexpected(DecodingError{join(path, messageKey), QStringLiteral("key not found")});
    }
    if (message.kind() != AnyCodableValue::Kind::string) {
        return std::unexpected(expected(join(path, messageKey), "a string", message));
    }
    error.message = message.toString();
    // Null data counts as absent, so it is not written again when the error is encoded.
    if (const AnyCodableValue& data = value.member(QStringLiteral("data")); !data.isNull()) {
        error.data = data;
    }
    return error;
}

Decoded<JSONRPCResponse> decodeJSONRPCResponse(const AnyCodableValue& value, const QString& path) {
    if (value.kind() != AnyCodableValue::Kind::object) {
        return std::unexpected(expected(path, "an object", value));
    }
    JSONRPCResponse response;
    const QString versionKey = QStringLiteral("jsonrpc");
    if (!value.hasMember(versionKey)) {
        return std::unexpected(DecodingError{join(path, versionKey), QStringLiteral("key not found")});
    }
    const AnyCodableValue& version = value.member(versionKey);
    if (version.kind() != AnyCodableValue::Kind::string) {
        return std::unexpected(expected(join(path, versionKey), "a string", version));
    }
    // The version is kept as it came; here it only has to be a string.
    response.jsonrpc = version.toString();
    // A null id leaves the response without one, whereas a fraction, Boolean, array or object
    // fails in idFrom().
    if (const AnyCodableValue& id = value.member(QStringLiteral("id")); !id.isNull()) {
        auto decoded = idFrom(id, join(path, QStringLiteral("id")));
        if (!decoded) {
            return std::unexpected(decoded.error());
        }
        response.id = std::move(*decoded);
    }
    // A null result is treated as absent, so {"jsonrpc":"2.0","id":1,"result":null} decodes with
    // neither result nor error. Callers cannot count on exactly one of the two being set.
    if (const AnyCodableValue& result = value.member(QStringLiteral("result")); !result.isNull()) {
        response.result = result;
    }
    if (const AnyCodableValue& error = value.member(QStringLiteral("error")); !error.isNull()) {
        // The extended path makes a fault inside the error read "error.code" rather than "code".
        auto decoded = decodeJSONRPCError(error, join(path, QStringLiteral("error")));
        if (!decoded) {
            return std::unexpected(decoded.error());
        }
        response.error = std::move(*decoded);
    }
    return response;
}

Decoded<JSONRPCResponse> decodeJSONRPCResponse(const QJsonValue& value, const QString& path) {
    return decodeJSONRPCResponse(AnyCodableValue::fromJson(value), path);
}

QJsonObject encodeJSONRPCError(const JSONRPCError& error) {
    QJsonObject object{{QStringLiteral("code"), error.code}, {QStringLiteral("message"), error.message}};
    if (error.data) {
        object.insert(QStringLiteral("data"), error.data->toJson());
    }
    return object;
}

QJsonObject encodeJSONRPCResponse(const JSONRPCResponse& response) {
    QJsonObject object{{QStringLiteral("jsonrpc"), response.jsonrpc}};
    if (response.id) {
        object.insert(QStringLiteral("id"), encodeJSONRPCId(*response.id));
    }
    if (response.result) {
        object.insert(QStringLiteral("result"), response.result->toJson());
    }
    if (response.error) {
        object.insert(QStringLiteral("error"), encodeJSONRPCError(*response.error));
    }
    return object;
}

namespace JSONRPCMessage {

QByteArray request(qint64 id, const QString& method, const std::optional<QJsonObject>& params) {
    QJsonObject object{{QStringLiteral("jsonrpc"), kJsonRpcVersion},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("method"), method}};
    // Unset parameters leave the member out, but an empty object is still sent as {}.
    if (params) {
        object.insert(QStringLiteral("params"), *params);
    }
    return compactText(object);
}

// The missing id is what marks a notification in JSON-RPC: the receiver sends no response to it.
QByteArray notification(const QString& method, const std::optional<QJsonObject>& params) {
    QJsonObject object{{QStringLiteral("jsonrpc"), kJsonRpcVersion}, {QStringLiteral("method"), method}};
    if (params) {
        object.insert(QStringLiteral("params"), *params);
    }
    return compactText(object);
}

// The id is echoed in whatever JSON form it is given. An undefined id or result drops its member,
// because QJsonObject stores no undefined values.
QByteArray result(const QJsonValue& id, const QJsonValue& result) {
    return compactText(QJsonObject{{QStringLiteral("jsonrpc"), kJsonRpcVersion},
                                   {QStringLiteral("id"), id},
                                   {QStringLiteral("result"), result}});
}

// Carries no data member; encodeJSONRPCError() writes one when it is set. JSON-RPC uses a null id
// here when the request's own id could not be read.
QByteArray error(const QJsonValue& id, qint64 code, const QString& message) {
    return compactText(
        QJsonObject{{QStringLiteral("jsonrpc"), kJsonRpcVersion},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("error"),
                     QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}});
}

} // namespace JSONRPCMessage

} // namespace tolva
