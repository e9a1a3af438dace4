#include "ui/shell/tolva_url_scheme_handler.h"

#include "os/tolva_logger.h"
#include "ui/shell/app_notification.h"

#include <QStringList>
#include <QUrlQuery>
#include <QUuid>

namespace tolva::TolvaURLSchemeHandler {

namespace {

// The first value of the query item, decoded; none when missing or blank.
std::optional<QString> queryValue(const QUrl& url, const QString& key) {
    const QUrlQuery query(url);
    if (!query.hasQueryItem(key)) {
        return std::nullopt;
    }
    QString value = query.queryItemValue(key, QUrl::FullyDecoded);
    if (value.trimmed().isEmpty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Request> askRequest(const QUrl& url) {
    const auto text = queryValue(url, AppNotification::Key::kText);
    if (!text || text->size() > kMaxTextLength) {
        return std::nullopt;
    }
    return Request{AppNotification::kServiceAsk, {{AppNotification::Key::kText, *text}}};
}

std::optional<Request> fileRequest(const QUrl& url) {
    const auto path = queryValue(url, AppNotification::Key::kPath);
    if (!path || !path->startsWith(u'/') || path->contains(QChar(u'\0')) ||
        path->toUtf8().size() > kMaxPathBytes) {
        return std::nullopt;
    }
    return Request{AppNotification::kServiceFile, {{AppNotification::Key::kPaths, QStringList{*path}}}};
}

std::optional<Request> openRequest(const QUrl& url) {
    const auto conversation = queryValue(url, QStringLiteral("conversation"));
    if (!conversation || QUuid::fromString(*conversation).isNull()) {
        return std::nullopt;
    }
    return Request{AppNotification::kOpenConversation,
                   {{AppNotification::Key::kConversationId, *conversation}}};
}

} // namespace

std::optional<Request> parse(const QUrl& url) {
    // QUrl keeps scheme and host in lower case, so "TOLVA://ASK" counts too.
    if (!url.isValid() || url.scheme() != kScheme) {
        return std::nullopt;
    }
    const QString host = url.host();
    if (host == u"ask") {
        return askRequest(url);
    }
    if (host == u"file") {
        return fileRequest(url);
    }
    if (host == u"open") {
        return openRequest(url);
    }
    return std::nullopt;
}

std::optional<QUrl> urlFromArgument(const QString& argument) {
    if (!argument.startsWith(kScheme + u':', Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    QUrl url(argument, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

bool handle(const QUrl& url, EventBus& bus) {
    const auto request = parse(url);
    if (!request) {
        // The URL itself may carry anything the sender chose; it is not logged.
        qCInfo(TolvaLogger::general) << "Ignored a URL that asks for nothing";
        return false;
    }
    qCInfo(TolvaLogger::general).noquote() << "URL scheme request:" << url.host();
    bus.post(request->name, request->userInfo);
    return true;
}

} // namespace tolva::TolvaURLSchemeHandler
