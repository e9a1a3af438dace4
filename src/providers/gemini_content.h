#pragma once

#include "core/conversation.h"
#include "providers/event_stream.h"
#include "providers/stream_parser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace tolva {

// Google's Gemini streamed-content endpoint in its own wire format.
namespace GeminiContent {

// The request body: "contents" with user and model roles, the system instruction
// and the function declarations with cleaned schemas.
QJsonObject body(const QList<Message>& messages, qint64 maxTokens, const std::optional<QJsonArray>& tools);

// One OpenAI-form (or flat) tool as a function declaration; no value without a name.
std::optional<QJsonObject> functionDeclaration(const QJsonObject& tool);

// A JSON-Schema object without the keywords Gemini refuses.
QJsonObject sanitizeSchema(const QJsonObject& schema);

// What the reading of one answer remembers: function calls are numbered from 0,
// and once one came, a normal end means the model asks for its tools; a
// candidate with a finish reason, or the reason a prompt was refused, is the
// answer's end.
struct StreamState {
    qint64 callCounter = 0;
    bool sawFunctionCall = false;
    bool sawFinishReason = false;
    // Inside a run of thought parts, shown as an open thinking block.
    bool inThought = false;
};

// One streamed chunk (without an "error") as events: its parts in order, then the
// finish reason. Each function call is one complete tool-call piece with a fresh
// identifier and the part's thought signature. The text of parts marked
// "thought" is the model's thinking, not its answer: it comes wrapped in
// "<thinking>" and "</thinking>", so the chat keeps it apart from the answer.
QList<StreamEvent> chunk(const QJsonObject& chunk, StreamState& state);

// A chunk of the common form (text and thought parts, a finish reason) read
// straight from its bytes: when it gives a value, the payload is a JSON object
// without an "error" that chunk() reads into the same events, and `state` is
// left as chunk() leaves it. No value, and `state` untouched, for anything
// else: function calls, refused prompts, and JSON the quick reading leaves to
// the full one. `scratch` is reused between calls.
std::optional<QList<StreamEvent>> plainChunk(QByteArrayView utf8, StreamState& state, QByteArray& scratch);

// The parser of a status-200 answer; each function call gets a fresh identifier.
std::unique_ptr<StreamParser> makeParser();

// Builds the request to `baseURL` + "/models/<model>:streamGenerateContent?alt=sse"
// and starts it. The key travels in the "x-goog-api-key" header, never in the URL.
EventStream stream(const QList<Message>& messages, const QString& modelID, qint64 maxTokens,
                   const std::optional<QJsonArray>& tools, const QString& baseURL, const QString& apiKey);

} // namespace GeminiContent

} // namespace tolva
