/*
 * Turns a URL from outside the program into a named notification with checked contents, or into
 * nothing. parse() looks at length, scheme and host, then hands the split parts to one of three
 * builders, each of which refuses the whole request when its value fails the check. handle() is
 * parse() followed by a post on the bus.
 */
#include "ui/shell/tolva_url_scheme_handler.h"

#include "os/tolva_logger.h"
#include "platform/url_splitter.h"
#include "ui/shell/app_notification.h"

#include <QStringList>
#include <QUuid>

namespace tolva::TolvaURLSchemeHandler {

namespace {

// The value of the first item of the name; none when there is no such item or
// it has no "=".
std::optional<QString> queryValue(const UrlSplitter::Parts& parts, const QString& name) {
    const auto item = UrlSplitter::firstItem(parts, name);
    return item ? item->value : std::nullopt;
}

std::optional<Request> askRequest(const UrlSplitter::Parts& parts) {
    const auto text = queryValue(parts, AppNotification::Key::kText);
    if (!text || text->size() > kMaxTextLength) {
        return std::nullopt;
    }
    return Request{AppNotification::kServiceAsk, {{AppNotification::Key::kText, *text}}};
}

std::optional<Request> fileRequest(const UrlSplitter::Parts& parts) {
    const auto path = queryValue(parts, AppNotification::Key::kPath);
    // The limit counts UTF-8 bytes, not characters: a slash followed by 2,500 times "é" is 2,501
    // characters but 5,001 bytes, and is refused.
    if (!path || !path->startsWith(u'/') || path->contains(QChar(u'\0')) ||
        path->toUtf8().size() > kMaxPathBytes) {
        return std::nullopt;
    }
    return Request{AppNotification::kServiceFile, {{AppNotification::Key::kPaths, QStringList{*path}}}};
}

std::optional<Request> openRequest(const UrlSplitter::Parts& parts) {
    const auto conversation = queryValue(parts, QStringLiteral("conversation"));
    if (!conversation || QUuid::fromString(*conversation).isNull()) {
        return std::nullopt;
    }
    return Request{AppNotification::kOpenConversation,
                   {{AppNotification::Key::kConversationId, *conversation}}};
}

} // namespace

std::optional<Request> parse(const QString& url) {
    // Checked before splitting, so an overlong URL costs no parsing. The limit is 301,024: a text
    // of 100,000 ASCII characters fits even with each written as a three-character percent escape.
    if (url.size() > kMaxURLLength) {
        return std::nullopt;
    }
    const auto parts = UrlSplitter::split(url);
    if (!parts || parts->scheme != kScheme) {
        return std::nullopt;
    }
    if (parts->host == u"ask") {
        return askRequest(*parts);
    }
    if (parts->host == u"open") {
        return openRequest(*parts);
    }
    if (parts->host == u"file") {
        return fileRequest(*parts);
    }
    return std::nullopt;
}

std::optional<QString> urlFromArgument(const QString& argument) {
    if (!argument.startsWith(kScheme + u':', Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    return argument;
}

bool handle(const QString& url, EventBus& bus) {
    const auto request = parse(url);
    if (!request) {
        // The URL itself may carry anything the sender chose; it is not logged.
        qCInfo(TolvaLogger::general) << "Ignored a URL that asks for nothing";
        return false;
    }
    qCInfo(TolvaLogger::general).noquote() << "URL scheme request:" << request->name;
    bus.post(request->name, request->userInfo);
    return true;
}

} // namespace tolva::TolvaURLSchemeHandler
