#pragma once

#include "providers/stream_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QStringView>
#include <expected>
#include <initializer_list>
#include <optional>

namespace tolva {

// Request and payload plumbing the provider formats share.
namespace NativeRequest {

using Headers = QList<QPair<QByteArray, QString>>;

// `baseURL` with blanks, then slashes, cut from both ends.
QString trimmedBase(const QString& baseURL);

// A POST to trimmedBase(baseURL) + `pathAndQuery`, joined as plain text, with
// `headers`; the streaming session sets the time-outs. badURL when that is no
// http(s) address with a host, or when a header value holds a line break or
// another control character a header cannot carry.
std::expected<QNetworkRequest, URLError> post(const QString& baseURL, const QString& pathAndQuery,
                                              const Headers& headers);

// The JSON object of one event payload, read straight from its UTF-8 bytes; a
// malformed sequence reads as U+FFFD, as any other reader of the stream would
// see it. No value for anything that is no JSON object.
std::optional<QJsonObject> payloadObject(QByteArrayView utf8);

// A JSON number with no fractional part that a double holds exactly.
std::optional<qint64> integer(const QJsonValue& value);
// The same of a number's value.
std::optional<qint64> integer(double number);

// A provider's count of tokens: an integer that is not negative.
std::optional<qint64> tokenCount(const QJsonValue& value);

// An error object sent inside a successful stream, as apiError. Its status is
// taken from the first of `codeKeys` that holds an HTTP error status (400 to
// 599) or an error code with a known status (ServiceError::statusForErrorCode),
// else 500; its message is "message" when that is non-empty text.
ServiceError inStreamError(const QJsonObject& error, std::initializer_list<QLatin1StringView> codeKeys);

// A text value, or no value for any other type.
std::optional<QString> text(const QJsonValue& value);

} // namespace NativeRequest

} // namespace tolva
