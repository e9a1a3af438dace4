/*
 * Builds the POST requests of the provider formats and reads single values out of their JSON
 * payloads. Failures come back as values: a URLError for an address or header that cannot be sent,
 * no value for a payload or member of the wrong kind. The number readers stack, tokenCount on
 * integer and integer on its double form, so a changed range there also reaches the status codes
 * in inStreamError.
 */
#include "providers/native_request.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>
#include <cmath>

namespace tolva::NativeRequest {

namespace {

// Tab passes although it lies below 0x20, and so does text above 0x7f, which post() sends as
// UTF-8.
bool isValidHeaderValue(const QString& value) {
    return std::none_of(value.cbegin(), value.cend(),
                        [](QChar c) { return (c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7f; });
}

URLError badURL() {
    return URLError{URLError::Code::badURL, {}};
}

} // namespace

// Blanks go first so that slashes behind them are seen: " /x/v1// " gives "x/v1". Text made only
// of slashes ends up empty.
QString trimmedBase(const QString& baseURL) {
    QStringView base = QStringView(baseURL).trimmed();
    while (base.startsWith(u'/')) {
        base = base.sliced(1);
    }
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return base.toString();
}

std::expected<QNetworkRequest, URLError> post(const QString& baseURL, const QString& pathAndQuery,
                                              const Headers& headers) {
    // Strict mode rejects a malformed address where the tolerant default would try to repair it.
    const QUrl url(trimmedBase(baseURL) + pathAndQuery, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty()) {
        return std::unexpected(badURL());
    }
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) {
        if (!isValidHeaderValue(value)) {
            return std::unexpected(badURL());
        }
        request.setRawHeader(name, value.toUtf8());
    }
    return request;
}

std::optional<QJsonObject> payloadObject(QByteArrayView utf8) {
    QJsonParseError error;
    // fromRawData wraps the caller's bytes without copying, which holds because they are only read
    // during this parse.
    QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(utf8.data(), utf8.size()), &error);
    if (error.error == QJsonParseError::IllegalUTF8String) {
        // Only bytes that are not valid UTF-8 cost a second parse; the round trip through QString
        // replaces them with U+FFFD.
        document = QJsonDocument::fromJson(QString::fromUtf8(utf8).toUtf8(), &error);
    }
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

std::optional<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    return integer(value.toDouble());
}

std::optional<qint64> integer(double number) {
    // The bound is 2^53, past which doubles skip integers; it also keeps the cast in range. 3.0
    // gives 3, 3.5 gives no value.
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > 9.007199254740992e15) {
        return std::nullopt;
    }
    return qint64(number);
}

std::optional<qint64> tokenCount(const QJsonValue& value) {
    const std::optional<qint64> count = integer(value);
    return count && *count >= 0 ? count : std::nullopt;
}

ServiceError inStreamError(const QJsonObject& error, std::initializer_list<QLatin1StringView> codeKeys) {
    int status = 500;
    for (const QLatin1StringView key : codeKeys) {
        const QJsonValue code = error.value(key);
        if (const std::optional<qint64> number = integer(code); number && *number >= 400 && *number <= 599) {
            status = int(*number);
            break;
        }
        // A key that yields neither a status nor a known code passes the search on to the next
        // key.
        if (const std::optional<int> known = ServiceError::statusForErrorCode(code.toString())) {
            status = *known;
            break;
        }
    }
    std::optional<QString> message = text(error.value(QLatin1StringView("message")));
    if (message && message->isEmpty()) {
        message.reset();
    }
    return ServiceError::apiError(status, std::move(message));
}

std::optional<QString> text(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

} // namespace tolva::NativeRequest
