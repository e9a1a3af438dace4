#pragma once

#include "core/conversation.h"
#include "providers/event_stream.h"
#include "providers/stream_event.h"
#include "support/qt_printers.h"
#include "support/stream_event_description.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QList>
#include <gtest/gtest.h>
#include <optional>

namespace tolva {

// Readable failures: events and errors as what they say.
inline void PrintTo(const StreamEvent& event, std::ostream* out) {
    *out << test::describe(event);
}

inline void PrintTo(const StreamError& error, std::ostream* out) {
    *out << error.description().toStdString();
}

} // namespace tolva

namespace tolva::test {

// A JSON value from text; fails the test on a syntax error.
inline QJsonValue json(const char* text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.array().first();
}

// A message of `role`, with the tool call it answers or the calls it makes when given.
inline Message message(Message::Role role, const QString& content, std::optional<QString> toolCallId = {},
                       std::optional<QList<ToolCall>> toolCalls = {}) {
    return Message::make(role, content, std::move(toolCallId), std::move(toolCalls));
}

// Everything one event stream delivered, up to its end or its error.
struct CollectedStream {
    QList<StreamEvent> events;
    std::optional<StreamError> error;
};

// Appends what `stream` delivers to `into` as it comes; `ended` is set at its
// end or its error.
inline QCoro::Task<> collectInto(EventStream stream, CollectedStream& into, bool& ended) {
    for (;;) {
        auto item = co_await stream.next();
        if (!item) {
            into.error = item.error();
            break;
        }
        if (!*item) {
            break;
        }
        into.events.append(std::move(**item));
    }
    ended = true;
}

inline QCoro::Task<CollectedStream> collectStream(EventStream stream) {
    CollectedStream collected;
    bool ended = false;
    QCoro::Task<> collecting = collectInto(std::move(stream), collected, ended);
    co_await collecting;
    co_return collected;
}

// Runs the event loop until the stream ends.
inline CollectedStream collect(EventStream stream) {
    return QCoro::waitFor(collectStream(std::move(stream)));
}

} // namespace tolva::test
