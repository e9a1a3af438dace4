#pragma once

#include "ui/shell/event_bus.h"

#include <QString>
#include <QVariantMap>
#include <optional>

namespace tolva {

// URLs of the program's own scheme, as the desktop opens them:
//   tolva://ask?text=<text>             -> TolvaServiceAsk {text}
//   tolva://file?path=<absolute path>   -> TolvaServiceFile {paths: [path]}
//   tolva://open?conversation=<UUID>    -> TolvaOpenConversation {conversationId}
// The URL is read as it was written: scheme and host must be these lower-case
// words exactly ("tolva://Ask" asks for nothing), the first item of the name
// counts, a "+" stays a "+", and an item without "=" has no value. An empty
// text is still a text (the observers ignore it). The URL comes from outside the
// program, so anything else, a missing value, an oversized one, a path that is
// not absolute or a conversation that is not a UUID asks for nothing. The
// observers only fill the composer; the user sends.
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

inline constexpr qsizetype kMaxURLLength = 3 * kMaxTextLength + 1024;

std::optional<Request> parse(const QString& url);

// A command-line argument that is a URL of the scheme, in any case (parse()
// then decides); none for anything else.
std::optional<QString> urlFromArgument(const QString& argument);

// Posts the notification the URL asks for; false, posting nothing, when it asks
// for nothing.
bool handle(const QString& url, EventBus& bus = EventBus::shared());

} // namespace TolvaURLSchemeHandler

} // namespace tolva
