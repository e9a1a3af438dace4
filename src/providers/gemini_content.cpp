#include "providers/gemini_content.h"

#include "core/json_compact_form.h"
#include "providers/chunk_reading.h"
#include "providers/native_request.h"
#include "providers/native_turns.h"
#include "providers/request_member_support.h"
#include "providers/streamed_request.h"

#include <QHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QVarLengthArray>

namespace tolva::GeminiContent {

namespace {

// Keys in Latin-1: a lookup then compares the stored keys as they are.
constexpr QLatin1StringView textKey("text");
constexpr QLatin1StringView thoughtSignatureKey("thoughtSignature");
constexpr QLatin1StringView functionCallKey("functionCall");

// Tests the elements where they lie: a QJsonValue of each would take a reference
// on its object and drop it again.
bool holdsOnlyObjects(const QJsonArray& list) {
    return std::all_of(list.begin(), list.end(), [](QJsonValueConstRef v) { return v.isObject(); });
}

// Calls in this format carry no identifier, so a result is named after the call
// it answers, remembered as the walk passes the assistant turn.
class ContentsFormat {
public:
    NativeTurns::Format format() {
        return NativeTurns::Format{
            .assistantRole = QStringLiteral("model"),
            .partsKey = QStringLiteral("parts"),
            .textPart = [](const QString& text) { return QJsonObject{{textKey, text}}; },
            // The model refuses a replayed answer without the signature its
            // text came with; a signature may stand on a part of no text.
            .answerPart = [](const Message& assistant) -> std::optional<QJsonObject> {
                if (assistant.content.isEmpty() && !assistant.thoughtSignature) {
                    return std::nullopt;
                }
                QJsonObject part{{textKey, assistant.content}};
                if (assistant.thoughtSignature) {
                    part.insert(thoughtSignatureKey, *assistant.thoughtSignature);
                }
                return part;
            },
            .callPart =
                [this](const ToolCall& call) {
                    toolNamesByCallID_.insert(call.id, call.name);
                    QJsonObject part{{QStringLiteral("functionCall"),
                                      QJsonObject{{QStringLiteral("name"), call.name},
                                                  {QStringLiteral("args"),
                                                   NativeTurns::argumentsObject(call.arguments)}}}};
                    // The model refuses a replayed call of its own without the
                    // signature it came with.
                    if (call.thoughtSignature) {
                        part.insert(thoughtSignatureKey, *call.thoughtSignature);
                    }
                    return part;
                },
            .resultPart =
                [this](const Message& tool) {
                    const QString name = tool.toolCallId && toolNamesByCallID_.contains(*tool.toolCallId)
                                             ? toolNamesByCallID_.value(*tool.toolCallId)
                                             : QStringLiteral("unknown");
                    QJsonObject response{
                        {QStringLiteral("name"), name},
                        {QStringLiteral("response"), QJsonObject{{QStringLiteral("result"), tool.content}}}};
                    if (!tool.images.isEmpty()) {
                        QJsonArray parts;
                        for (const ImageAttachment& image : tool.images) {
                            parts.append(
                                QJsonObject{{QStringLiteral("inlineData"),
                                             QJsonObject{{QStringLiteral("mimeType"), image.mimeType},
                                                         {QStringLiteral("data"), image.base64Data}}}});
                        }
                        response.insert(QStringLiteral("parts"), parts);
                    }
                    return QJsonObject{{QStringLiteral("functionResponse"), response}};
                },
        };
    }

private:
    QHash<QString, QString> toolNamesByCallID_;
};

// The index and eight random hexadecimal digits, upper case, as a UUID's text
// opens. They only tell calls apart: the generator seeded once from the
// system's entropy serves, where a UUID asks the processor for fresh entropy
// each time (microseconds a call on some machines).
QString callIdentifier(qint64 index) {
    const QString random =
        QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0').toUpper();
    return QStringLiteral("gemini_call_") + QString::number(index) + u'_' + random;
}

// The events of a chunk collected, for the callers that take them as a list.
StreamParser::Emit appendingTo(QList<StreamEvent>& events) {
    return [&events](StreamEvent&& event) { events.append(std::move(event)); };
}

// The one tool-call piece of a whole function call, which either reading
// makes. A call without a name is still a call: it reaches the consumer
// nameless, which answers it with an error result, as it does a nameless call
// of any provider.
StreamEvent callEvent(std::optional<QString> name, QString serialized, std::optional<QString> signature,
                      StreamState& state) {
    const qint64 index = state.callCounter++;
    state.sawFunctionCall = true;
    return StreamEvent::toolCallPiece(ToolCallDelta{
        .index = index,
        .id = callIdentifier(index),
        .type = QStringLiteral("function"),
        .function = ToolCallFunctionDelta{std::move(name).value_or(QString()), std::move(serialized)},
        .thoughtSignature = std::move(signature),
    });
}

// A call's arguments as they are handed on: the compact text Qt writes of them.
QString serializedArguments(const QJsonObject& arguments) {
    return QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
}

// The same from the text of an "args" object, without the object where it is
// simple; none stands for no arguments.
QString serializedArguments(QByteArrayView argumentsText) {
    if (argumentsText.isEmpty()) {
        return serializedArguments(QJsonObject{});
    }
    if (const std::optional<QByteArray> compact = jsonCompactForm(argumentsText)) {
        return QString::fromLatin1(*compact);
    }
    return serializedArguments(
        QJsonDocument::fromJson(QByteArray::fromRawData(argumentsText.data(), argumentsText.size()))
            .object());
}

// `callValue` is the part's "functionCall".
std::optional<StreamEvent> functionCall(const QJsonObject& part, const QJsonValue& callValue,
                                        StreamState& state) {
    if (!callValue.isObject()) {
        return std::nullopt;
    }
    const QJsonObject call = callValue.toObject();
    const QJsonValue args = call.value(QLatin1StringView("args"));
    return callEvent(NativeRequest::text(call.value(QLatin1StringView("name"))),
                     serializedArguments(args.isObject() ? args.toObject() : QJsonObject{}),
                     NativeRequest::text(part.value(thoughtSignatureKey)), state);
}

// The events of a part that is no function call: its text, as thinking when
// the part is a thought, then the signature it carries.
void partEvents(QString text, bool thought, std::optional<QString> signature,
                const StreamParser::Emit& emit) {
    if (!text.isEmpty()) {
        emit(thought ? StreamEvent::thinking(std::move(text)) : StreamEvent::text(std::move(text)));
    }
    if (signature && !signature->isEmpty()) {
        emit(StreamEvent::textSignature(std::move(*signature)));
    }
}

// The three counts of "usageMetadata" the answer's usage is made of. The
// thoughts are output the candidates' count leaves out.
struct UsageCounts {
    std::optional<qint64> prompt;
    std::optional<qint64> candidates;
    std::optional<qint64> thoughts;
};

// Every chunk repeats the running counts: only a change is news.
void usageEvent(const UsageCounts& counts, StreamState& state, const StreamParser::Emit& emit) {
    const auto valid = [](std::optional<qint64> count) {
        return count && *count >= 0 ? count : std::nullopt;
    };
    const std::optional<qint64> candidates = valid(counts.candidates);
    const std::optional<qint64> thoughts = valid(counts.thoughts);
    TokenUsage usage{valid(counts.prompt), std::nullopt};
    if (candidates || thoughts) {
        usage.outputTokens = candidates.value_or(0) + thoughts.value_or(0);
    }
    TokenUsage updated = state.usage;
    updated.update(usage);
    if (usage.isEmpty() || updated == state.usage) {
        return;
    }
    state.usage = updated;
    emit(StreamEvent::usage(usage));
}

UsageCounts usageCounts(const QJsonValue& metadata) {
    if (!metadata.isObject()) {
        return {};
    }
    const QJsonObject counts = metadata.toObject();
    return {NativeRequest::integer(counts.value(QLatin1StringView("promptTokenCount"))),
            NativeRequest::integer(counts.value(QLatin1StringView("candidatesTokenCount"))),
            NativeRequest::integer(counts.value(QLatin1StringView("thoughtsTokenCount")))};
}

// A candidate's finish reason, when it has one, ends the answer.
void finishEvents(const QString& reason, StreamState& state, const StreamParser::Emit& emit) {
    if (reason.isEmpty()) {
        return;
    }
    state.sawFinishReason = true;
    // A normal end after a call, in this chunk or an earlier one, hands over to the tools.
    const QString normalEnd = state.sawFunctionCall ? QStringLiteral("tool_calls") : QStringLiteral("stop");
    emit(StreamEvent::done(reason == u"STOP" ? normalEnd : reason.toLower()));
}

// What the quick reading keeps of a chunk's first candidate, read before any
// of it touches the state.
struct PlainCall {
    std::optional<QString> name;
    // The text of its "args" where that is an object.
    QByteArrayView arguments;
};

struct PlainPart {
    QString text;
    bool thought = false;
    std::optional<QString> signature;
    std::optional<PlainCall> call;
};

struct PlainCandidate {
    QVarLengthArray<PlainPart, 2> parts;
    QString finishReason;
};

struct PlainChunk {
    PlainCandidate candidate;
    UsageCounts counts;
};

struct CandidateKeys {
    enum : quint32 {
        candidatesKey = 1 << 0,
        contentKey = 1 << 1,
        partsKey = 1 << 2,
        finishReasonKey = 1 << 3,
        textPartKey = 1 << 4,
        thoughtKey = 1 << 5,
        signatureKey = 1 << 6,
        usageKey = 1 << 7,
        promptKey = 1 << 8,
        candidatesCountKey = 1 << 9,
        thoughtsKey = 1 << 10,
        callKey = 1 << 11,
        callNameKey = 1 << 12,
        argumentsKey = 1 << 13,
    };
};

void readPlainUsage(JsonReader& reader, UsageCounts& counts) {
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (ChunkReading::is(key, "promptTokenCount") &&
            ChunkReading::firstTime(reader, seen, CandidateKeys::promptKey)) {
            counts.prompt = ChunkReading::integerOrNothing(reader);
        } else if (ChunkReading::is(key, "candidatesTokenCount") &&
                   ChunkReading::firstTime(reader, seen, CandidateKeys::candidatesCountKey)) {
            counts.candidates = ChunkReading::integerOrNothing(reader);
        } else if (ChunkReading::is(key, "thoughtsTokenCount") &&
                   ChunkReading::firstTime(reader, seen, CandidateKeys::thoughtsKey)) {
            counts.thoughts = ChunkReading::integerOrNothing(reader);
        } else {
            reader.skip();
        }
    }
}

PlainCall readPlainCall(JsonReader& reader) {
    PlainCall call;
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (ChunkReading::is(key, "name") &&
            ChunkReading::firstTime(reader, seen, CandidateKeys::callNameKey)) {
            call.name = ChunkReading::textOrNothing(reader);
        } else if (ChunkReading::is(key, "args") &&
                   ChunkReading::firstTime(reader, seen, CandidateKeys::argumentsKey)) {
            if (reader.next() == JsonReader::Kind::object) {
                call.arguments = reader.valueText().value_or(QByteArrayView());
            } else {
                reader.skip();
            }
        } else {
            reader.skip();
        }
    }
    return call;
}

void readPlainPart(JsonReader& reader, PlainPart& part) {
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (ChunkReading::is(key, "text") &&
            ChunkReading::firstTime(reader, seen, CandidateKeys::textPartKey)) {
            part.text = reader.string().value_or(QString());
        } else if (ChunkReading::is(key, "thought") &&
                   ChunkReading::firstTime(reader, seen, CandidateKeys::thoughtKey)) {
            part.thought = reader.boolean().value_or(false);
        } else if (ChunkReading::is(key, "thoughtSignature") &&
                   ChunkReading::firstTime(reader, seen, CandidateKeys::signatureKey)) {
            part.signature = ChunkReading::textOrNothing(reader);
        } else if (ChunkReading::is(key, "functionCall") &&
                   ChunkReading::firstTime(reader, seen, CandidateKeys::callKey)) {
            if (reader.next() == JsonReader::Kind::object) {
                part.call = readPlainCall(reader);
            } else {
                reader.skip();
            }
        } else {
            reader.skip();
        }
    }
}

void readPlainContent(JsonReader& reader, PlainCandidate& candidate) {
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (ChunkReading::is(key, "parts") &&
            ChunkReading::firstTime(reader, seen, CandidateKeys::partsKey)) {
            ChunkReading::eachObject(reader, [&] { readPlainPart(reader, candidate.parts.emplace_back()); });
        } else {
            reader.skip();
        }
    }
}

void readPlainCandidate(JsonReader& reader, PlainCandidate& candidate) {
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (ChunkReading::is(key, "content") &&
            ChunkReading::firstTime(reader, seen, CandidateKeys::contentKey)) {
            readPlainContent(reader, candidate);
        } else if (ChunkReading::is(key, "finishReason") &&
                   ChunkReading::firstTime(reader, seen, CandidateKeys::finishReasonKey)) {
            candidate.finishReason = reader.string().value_or(QString());
        } else {
            reader.skip();
        }
    }
}

// A chunk read quickly into `plain`, nothing of it applied to the state yet;
// false where the quick reading leaves it to the full one.
bool readPlainChunk(QByteArrayView utf8, QByteArray& scratch, PlainChunk& plain) {
    JsonReader reader(utf8, &scratch);
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (ChunkReading::is(key, "candidates") &&
            ChunkReading::firstTime(reader, seen, CandidateKeys::candidatesKey)) {
            // Only the first candidate counts, but every one must be an object.
            ChunkReading::firstObject(reader, [&] { readPlainCandidate(reader, plain.candidate); });
        } else if (ChunkReading::is(key, "usageMetadata") &&
                   ChunkReading::firstTime(reader, seen, CandidateKeys::usageKey)) {
            if (reader.next() == JsonReader::Kind::object) {
                readPlainUsage(reader, plain.counts);
            } else {
                reader.skip();
            }
        } else if (ChunkReading::is(key, "promptFeedback") || ChunkReading::is(key, "error")) {
            ChunkReading::giveUp(reader);
        } else {
            reader.skip();
        }
    }
    return reader.atEnd() && (seen & CandidateKeys::candidatesKey) != 0;
}

// The events of a chunk read quickly, in chunk()'s order, and the state as
// chunk() leaves it.
void plainChunkEvents(PlainChunk& plain, StreamState& state, const StreamParser::Emit& emit) {
    for (PlainPart& part : plain.candidate.parts) {
        if (part.call) {
            partEvents(std::move(part.text), part.thought, std::nullopt, emit);
            emit(callEvent(std::move(part.call->name), serializedArguments(part.call->arguments),
                           std::move(part.signature), state));
        } else {
            partEvents(std::move(part.text), part.thought, std::move(part.signature), emit);
        }
    }
    finishEvents(plain.candidate.finishReason, state, emit);
    usageEvent(plain.counts, state, emit);
}

// The answer is whole once a candidate came with its finish reason; the server
// then closes the stream.
class GeminiParser final : public StreamParser {
public:
    std::expected<Step, StreamError> payload(QStringView payload, const Emit& emit) override {
        return payloadBytes(payload.toUtf8(), emit);
    }

    std::expected<Step, StreamError> payloadBytes(QByteArrayView utf8, const Emit& emit) override {
        if (PlainChunk plain; readPlainChunk(utf8, scratch_, plain)) {
            completion_.payloadSeen();
            plainChunkEvents(plain, state_, emit);
            return ended();
        }
        const std::optional<QJsonObject> object = NativeRequest::payloadObject(utf8);
        if (!object) {
            return Step::readMore;
        }
        const QJsonValue error = object->value(QLatin1StringView("error"));
        if (error.isObject()) {
            completion_.payloadSeen();
            return std::unexpected(NativeRequest::inStreamError(
                error.toObject(), {QLatin1StringView("code"), QLatin1StringView("status")}));
        }
        return deliver(chunk(*object, state_), emit);
    }

    std::optional<StreamError> finish() override { return completion_.verdict(); }

private:
    // The events of a chunk that is no error.
    Step deliver(QList<StreamEvent> events, const Emit& emit) {
        completion_.payloadSeen();
        for (StreamEvent& event : events) {
            emit(std::move(event));
        }
        return ended();
    }

    Step ended() {
        if (state_.sawFinishReason) {
            completion_.endMarkerSeen();
        }
        return Step::readMore;
    }

    StreamState state_;
    StreamCompletion completion_;
    QByteArray scratch_;
};

} // namespace

QJsonObject body(const QList<Message>& messages, qint64 maxTokens, const std::optional<QJsonArray>& tools,
                 ToolSchema::GeminiForm schemaForm) {
    ContentsFormat format;
    const NativeTurns::Conversation conversation = NativeTurns::convert(messages, format.format());
    QJsonObject result{
        {QStringLiteral("contents"), conversation.turns},
        {QStringLiteral("generationConfig"), QJsonObject{{QStringLiteral("maxOutputTokens"), maxTokens}}},
    };
    if (conversation.systemText) {
        result.insert(QStringLiteral("systemInstruction"),
                      QJsonObject{{QStringLiteral("parts"),
                                   QJsonArray{QJsonObject{{textKey, *conversation.systemText}}}}});
    }
    QJsonArray declarations;
    for (const QJsonValue& entry : tools.value_or(QJsonArray{})) {
        if (std::optional<QJsonObject> declaration = functionDeclaration(entry.toObject(), schemaForm)) {
            declarations.append(*declaration);
        }
    }
    if (!declarations.isEmpty()) {
        result.insert(QStringLiteral("tools"),
                      QJsonArray{QJsonObject{{QStringLiteral("functionDeclarations"), declarations}}});
    }
    return result;
}

std::optional<QJsonObject> functionDeclaration(const QJsonObject& tool, ToolSchema::GeminiForm schemaForm) {
    const std::optional<QJsonObject> function = NativeTurns::namedFunction(tool);
    if (!function) {
        return std::nullopt;
    }
    QJsonObject declaration{
        {QStringLiteral("name"), function->value(QStringLiteral("name"))},
        {QStringLiteral("description"), NativeTurns::description(*function)},
    };
    ToolSchema::addGeminiParameters(declaration, *function, schemaForm);
    return declaration;
}

QList<StreamEvent> chunk(const QJsonObject& chunk, StreamState& state) {
    // A refused prompt gets no candidates, only the reason; the answer ends there.
    if (const QJsonValue feedback = chunk.value(QLatin1StringView("promptFeedback"));
        feedback.isObject() && !feedback[QLatin1StringView("blockReason")].toString().isEmpty()) {
        state.sawFinishReason = true;
    }
    QList<StreamEvent> events;
    const StreamParser::Emit add = appendingTo(events);
    const QJsonArray candidates = chunk.value(QLatin1StringView("candidates")).toArray();
    if (!candidates.isEmpty() && holdsOnlyObjects(candidates)) {
        const QJsonObject candidate = candidates.first().toObject();
        // Read only: iterating a shared list through a non-const handle would copy it.
        const QJsonArray parts = candidate.value(QLatin1StringView("content"))
                                     .toObject()
                                     .value(QLatin1StringView("parts"))
                                     .toArray();
        if (holdsOnlyObjects(parts)) {
            for (QJsonValueConstRef value : parts) {
                const QJsonObject part = value.toObject();
                const QJsonValue callValue = part.value(functionCallKey);
                // A call's signature is the call's; its text comes first.
                const bool isCall = callValue.isObject();
                partEvents(part.value(textKey).toString(), part.value(QLatin1StringView("thought")).toBool(),
                           isCall ? std::nullopt : NativeRequest::text(part.value(thoughtSignatureKey)), add);
                if (isCall) {
                    add(*functionCall(part, callValue, state));
                }
            }
        }
        finishEvents(candidate.value(QLatin1StringView("finishReason")).toString(), state, add);
    }
    usageEvent(usageCounts(chunk.value(QLatin1StringView("usageMetadata"))), state, add);
    return events;
}

std::optional<QList<StreamEvent>> plainChunk(QByteArrayView utf8, StreamState& state, QByteArray& scratch) {
    PlainChunk plain;
    if (!readPlainChunk(utf8, scratch, plain)) {
        return std::nullopt;
    }
    QList<StreamEvent> events;
    plainChunkEvents(plain, state, appendingTo(events));
    return events;
}

namespace {

// Whether a body declares a function with its schema whole.
bool sendsJsonSchema(const QJsonObject& body) {
    const QJsonArray tools = body.value(QLatin1StringView("tools")).toArray();
    for (QJsonValueConstRef tool : tools) {
        const QJsonArray declarations =
            tool.toObject().value(QLatin1StringView("functionDeclarations")).toArray();
        for (QJsonValueConstRef declaration : declarations) {
            if (declaration.toObject().contains(ToolSchema::kGeminiJsonSchemaField)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::unique_ptr<StreamParser> makeParser() {
    return std::make_unique<GeminiParser>();
}

EventStream stream(const QList<Message>& messages, const QString& modelID, qint64 maxTokens,
                   const std::optional<QJsonArray>& tools, const QString& baseURL, const QString& apiKey,
                   qint64 answerLimit) {
    if (apiKey.isEmpty()) {
        return errorStream(ServiceError::missingAPIKey());
    }
    std::expected<QNetworkRequest, URLError> request = NativeRequest::post(
        baseURL, QStringLiteral("/models/") + modelID + QStringLiteral(":streamGenerateContent?alt=sse"),
        {
            {"x-goog-api-key", apiKey},
            {"Content-Type", QStringLiteral("application/json")},
        });
    if (!request) {
        return errorStream(request.error());
    }
    // Schemas go whole wherever the endpoint has not refused the field for them;
    // while that is unknown, the body with the OpenAPI subset stands by.
    using Form = ToolSchema::GeminiForm;
    using Support = RequestMemberSupport::Support;
    const Support support = RequestMemberSupport::shared().support(StreamedRequest::endpoint(*request),
                                                                   ToolSchema::kGeminiJsonSchemaField);
    const QJsonObject whole = body(messages, maxTokens, tools,
                                   support == Support::refused ? Form::openAPISubset : Form::jsonSchema);
    StreamedRequest::Options options{.answerLimit = answerLimit};
    if (support == Support::unknown && sendsJsonSchema(whole)) {
        options.optionalMember = StreamedRequest::OptionalMember{
            ToolSchema::kGeminiJsonSchemaField,
            QJsonDocument(body(messages, maxTokens, tools, Form::openAPISubset))
                .toJson(QJsonDocument::Compact)};
    }
    return StreamedRequest::start(std::move(*request), QJsonDocument(whole).toJson(QJsonDocument::Compact),
                                  makeParser(), std::move(options));
}

} // namespace tolva::GeminiContent
