#pragma once

#include "core/conversation.h"
#include "providers/answer_size_limit.h"
#include "providers/event_stream.h"
#include "providers/stream_parser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

namespace tolva {

// Anthropic's messages endpoint in its own wire format.
namespace AnthropicMessages {

// The request body for `messages` (system texts joined into "system", tool results
// grouped into user messages) and the OpenAI-form `tools`.
QJsonObject body(const QList<Message>& messages, const QString& modelID, qint64 maxTokens, bool stream,
                 const std::optional<QJsonArray>& tools);

// One OpenAI-form (or flat) tool as an Anthropic tool; no value without a name.
std::optional<QJsonObject> tool(const QJsonObject& tool);

// What the reading of one answer remembers: its tool calls are numbered from 0
// in the order their content blocks start.
struct StreamState {
    QHash<qint64, qint64> toolIndexByBlock;
    qint64 nextToolIndex = 0;
    // The block started last and its call's index: nearly every piece that
    // follows is of it, and is numbered without a lookup.
    std::optional<std::pair<qint64, qint64>> lastToolBlock;
};

// One server event (other than "error" and "message_stop") as events: a
// text, thinking or tool-call piece of a content block, the counts of the
// message's start (its input) and end (its totals) and its finish reason.
QList<StreamEvent> events(const QJsonObject& event, StreamState& state);

// What the quick reading made of a payload: the event it stands for, if any,
// and the tool-use block it starts, whose call takes the next tool index.
struct PlainEvent {
    std::optional<StreamEvent> event;
    std::optional<qint64> toolBlock;
};

// A payload of the common kinds (content deltas, block starts and stops,
// pings) read straight from its bytes: when it gives a value, the payload is a
// JSON object that events() reads into the same event (or none), and
// advance() then leaves the state as events() does. No value for anything
// else: the kinds that start the message, end it or carry an error, and JSON
// the quick reading leaves to the full one.
// `scratch` is reused between calls.
std::optional<PlainEvent> plainEvent(QByteArrayView utf8, const StreamState& state, QByteArray& scratch);

// The state after a payload that plainEvent() read.
void advance(StreamState& state, const PlainEvent& plain);

// A stop reason in the chat-completions vocabulary.
QString finishReason(const QString& stopReason);

// The parser of a status-200 answer.
std::unique_ptr<StreamParser> makeParser();

// Builds the request to `baseURL` + "/messages" and starts it. `baseURL` is the
// configured base address or the provider's default; blanks and slashes at its
// ends are trimmed here. No key or a bad address fail the stream before sending.
// The answer's text and thinking are bounded by `answerLimit` characters.
EventStream stream(const QList<Message>& messages, const QString& modelID, qint64 maxTokens,
                   const std::optional<QJsonArray>& tools, const QString& baseURL, const QString& apiKey,
                   qint64 answerLimit = AnswerSizeLimit::kDefault);

} // namespace AnthropicMessages

} // namespace tolva
