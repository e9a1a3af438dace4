#pragma once

#include "ui/shell/event_bus.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

namespace tolva {

// URLs of the program's own scheme, as the desktop opens them:
//   tolva://ask?text=<text>             -> TolvaServiceAsk {text}
//   tolva://file?path=<absolute path>   -> TolvaServiceFile {paths: [path]}
//   tolva://open?conversation=<UUID>    -> TolvaOpenConversation {conversationId}
// The URL comes from outside the program, so anything else, a missing or blank
// value, an oversized one, a relative path or a conversation that is not a UUID
// asks for nothing. The observers only fill the composer; the user sends.
namespace TolvaURLSchemeHandler {

inline const QString kScheme = QStringLiteral("tolva");
// Longer questions are refused whole rather than cut.
inline constexpr qsizetype kMaxTextLength = 100'000;
inline constexpr qsizetype kMaxPathBytes = 4096;

struct Request {
    QString name;
    QVariantMap userInfo;

    bool operator==(const Request&) const = default;
};

std::optional<Request> parse(const QUrl& url);

// A command-line argument that is a URL of the scheme; none for anything else.
std::optional<QUrl> urlFromArgument(const QString& argument);

// Posts the notification the URL asks for; false, posting nothing, when it asks
// for nothing.
bool handle(const QUrl& url, EventBus& bus = EventBus::shared());

} // namespace TolvaURLSchemeHandler

} // namespace tolva
