#pragma once

#include "core/json_coding.h"
#include "mcp/wire/any_codable_value.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <variant>

namespace tolva {

// Every JSON value that Qt holds decodes; "Unsupported JSON type" is left for a
// value that is not there at all.
Decoded<AnyCodableValue> decodeAnyCodableValue(const QJsonValue& value, const QString& path = {});
inline QJsonValue encodeAnyCodableValue(const AnyCodableValue& value) {
    return value.toJson();
}

// A request identifier: a whole number or a text; 1 and "1" differ.
using JSONRPCId = std::variant<qint64, QString>;

// "Expected int or string" for anything else.
Decoded<JSONRPCId> decodeJSONRPCId(const QJsonValue& value, const QString& path = {});
QJsonValue encodeJSONRPCId(const JSONRPCId& id);

// The "error" member of a reply.
struct JSONRPCError {
    qint64 code = 0;
    QString message;
    std::optional<AnyCodableValue> data;
};

// A whole reply. Result and error may both be there, or neither; "jsonrpc" is kept
// as sent, whatever its version text.
struct JSONRPCResponse {
    QString jsonrpc;
    std::optional<JSONRPCId> id;
    std::optional<AnyCodableValue> result;
    std::optional<JSONRPCError> error;
};

// A missing optional key and a null one both give no member, so "result": null is
// no result. Unknown keys are ignored; the first failure fails the whole record.
// The tree form is what the transports read a line into; the Qt form serves callers
// that hold one.
Decoded<JSONRPCError> decodeJSONRPCError(const AnyCodableValue& value, const QString& path = {});
Decoded<JSONRPCResponse> decodeJSONRPCResponse(const AnyCodableValue& value, const QString& path = {});
Decoded<JSONRPCResponse> decodeJSONRPCResponse(const QJsonValue& value, const QString& path = {});
// Absent members are left out, never written as null.
QJsonObject encodeJSONRPCError(const JSONRPCError& error);
QJsonObject encodeJSONRPCResponse(const JSONRPCResponse& response);

// The messages the client writes, as compact JSON text without framing. "params"
// is there only when given.
namespace JSONRPCMessage {

QByteArray request(qint64 id, const QString& method, const std::optional<QJsonObject>& params);
QByteArray notification(const QString& method, const std::optional<QJsonObject>& params);
// The answer to a request the server made of the client: `id` as the server sent it.
QByteArray result(const QJsonValue& id, const QJsonValue& result);
QByteArray error(const QJsonValue& id, qint64 code, const QString& message);

} // namespace JSONRPCMessage

} // namespace tolva
