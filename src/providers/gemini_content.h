#pragma once

#include "core/conversation.h"
#include "providers/answer_size_limit.h"
#include "providers/event_stream.h"
#include "providers/stream_parser.h"
#include "providers/tool_schema.h"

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

// The request body: "contents" with user and model roles (the model's text
// with the thought signature it came with), the system instruction and the
// function declarations, their schemas in `schemaForm`.
QJsonObject body(const QList<Message>& messages, qint64 maxTokens, const std::optional<QJsonArray>& tools,
                 ToolSchema::GeminiForm schemaForm = ToolSchema::GeminiForm::jsonSchema);

// One OpenAI-form (or flat) tool as a function declaration; no value without a name.
std::optional<QJsonObject>
functionDeclaration(const QJsonObject& tool,
                    ToolSchema::GeminiForm schemaForm = ToolSchema::GeminiForm::jsonSchema);

// What the reading of one answer remembers: function calls are numbered from 0,
// and once one came, a normal end means the model asks for its tools; a
// candidate with a finish reason, or the reason a prompt was refused, is the
// answer's end. The usage is the running count reported so far.
struct StreamState {
    qint64 callCounter = 0;
    bool sawFunctionCall = false;
    bool sawFinishReason = false;
    TokenUsage usage;
};

// One streamed chunk (without an "error") as events: its parts in order, then
// the finish reason, then the usage when its counts changed. Each function
// call, named or not, is one complete tool-call piece with a fresh identifier
// and the part's thought signature. The text of parts marked "thought" is the
// model's thinking, not its answer: it comes as thinking events. A signature
// on any other part is the answer text's.
QList<StreamEvent> chunk(const QJsonObject& chunk, StreamState& state);

// A chunk of the common form (text and thought parts, function calls,
// signatures, a finish reason, usage) read straight from its bytes: when it
// gives a value, the payload is a JSON object without an "error" that chunk()
// reads into the same events (each call with an identifier of its own), and
// `state` is left as chunk() leaves it. No value, and `state` untouched, for
// anything else: refused prompts, and JSON the quick reading leaves to the
// full one. `scratch` is reused between calls.
std::optional<QList<StreamEvent>> plainChunk(QByteArrayView utf8, StreamState& state, QByteArray& scratch);

// The parser of a status-200 answer; each function call gets a fresh identifier.
std::unique_ptr<StreamParser> makeParser();

// Builds the request to `baseURL` + "/models/<model>:streamGenerateContent?alt=sse"
// and starts it. The key travels in the "x-goog-api-key" header, never in the
// URL. Schemas go whole unless the endpoint refused "parametersJsonSchema"
// (StreamedRequest::OptionalMember). The answer's text and thinking are
// bounded by `answerLimit` characters.
EventStream stream(const QList<Message>& messages, const QString& modelID, qint64 maxTokens,
                   const std::optional<QJsonArray>& tools, const QString& baseURL, const QString& apiKey,
                   qint64 answerLimit = AnswerSizeLimit::kDefault);

} // namespace GeminiContent

} // namespace tolva
