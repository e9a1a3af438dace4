#pragma once

#include "providers/stream_error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QStringView>
#include <expected>
#include <optional>

namespace tolva {

// Request and payload plumbing the native provider formats share.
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

// The JSON object of one event payload; no value for anything else.
std::optional<QJsonObject> payloadObject(QStringView payload);

// A JSON number with no fractional part.
std::optional<qint64> integer(const QJsonValue& value);

// A text value, or no value for any other type.
std::optional<QString> text(const QJsonValue& value);

} // namespace NativeRequest

} // namespace tolva
