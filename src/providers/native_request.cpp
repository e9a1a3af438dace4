#include "providers/native_request.h"

#include <QJsonDocument>
#include <QUrl>
#include <cmath>

namespace tolva::NativeRequest {

namespace {

bool isValidHeaderValue(const QString& value) {
    return std::none_of(value.cbegin(), value.cend(),
                        [](QChar c) { return (c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7f; });
}

URLError badURL() {
    return URLError{URLError::Code::badURL, {}};
}

} // namespace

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

std::optional<QJsonObject> payloadObject(QStringView payload) {
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
    if (!document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

std::optional<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number) {
        return std::nullopt;
    }
    return value.toInteger(static_cast<qint64>(number));
}

std::optional<QString> text(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

} // namespace tolva::NativeRequest
