#include "providers/gemini_content.h"

#include "core/uuid_text.h"
#include "providers/native_request.h"
#include "providers/native_turns.h"
#include "providers/plain_json_reader.h"
#include "providers/streamed_request.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>
#include <QVarLengthArray>

namespace tolva::GeminiContent {

namespace {

// Keys in Latin-1: a lookup then compares the stored keys as they are.
constexpr QLatin1StringView textKey("text");
constexpr QLatin1StringView thoughtSignatureKey("thoughtSignature");
constexpr QLatin1StringView functionCallKey("functionCall");
const QString thinkingStart = QStringLiteral("<thinking>");
const QString thinkingEnd = QStringLiteral("</thinking>");

const QSet<QString>& removedKeywords() {
    static const QSet<QString> keywords{
        QStringLiteral("$schema"),          QStringLiteral("additionalProperties"),
        QStringLiteral("default"),          QStringLiteral("examples"),
        QStringLiteral("pattern"),          QStringLiteral("format"),
        QStringLiteral("minLength"),        QStringLiteral("maxLength"),
        QStringLiteral("minimum"),          QStringLiteral("maximum"),
        QStringLiteral("exclusiveMinimum"), QStringLiteral("exclusiveMaximum"),
        QStringLiteral("minItems"),         QStringLiteral("maxItems"),
    };
    return keywords;
}

// Tests the elements where they lie: a QJsonValue of each would take a reference
// on its object and drop it again.
bool holdsOnlyObjects(const QJsonArray& list) {
    return std::all_of(list.begin(), list.end(), [](QJsonValueConstRef v) { return v.isObject(); });
}

QJsonValue sanitizeValue(const QJsonValue& value) {
    if (value.isObject()) {
        return sanitizeSchema(value.toObject());
    }
    if (value.isArray() && holdsOnlyObjects(value.toArray())) {
        QJsonArray cleaned;
        const QJsonArray elements = value.toArray();
        for (const QJsonValue& element : elements) {
            cleaned.append(sanitizeSchema(element.toObject()));
        }
        return cleaned;
    }
    return value;
}

// Parameter names are not keywords: every one stays, and its schema is cleaned.
QJsonObject sanitizeProperties(const QJsonObject& properties) {
    QJsonObject cleaned;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        cleaned.insert(it.key(), sanitizeValue(it.value()));
    }
    return cleaned;
}

// Calls in this format carry no identifier, so a result is named after the call
// it answers, remembered as the walk passes the assistant turn.
class ContentsFormat {
public:
    NativeTurns::Format format() {
        return NativeTurns::Format{
            .assistantRole = QStringLiteral("model"),
            .partsKey = QStringLiteral("parts"),
            .textPart =
                [](const QString& text) {
                    return QJsonObject{{textKey, text}};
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
                    return QJsonObject{
                        {QStringLiteral("functionResponse"),
                         QJsonObject{{QStringLiteral("name"), name},
                                     {QStringLiteral("response"),
                                      QJsonObject{{QStringLiteral("result"), tool.content}}}}}};
                },
        };
    }

private:
    QHash<QString, QString> toolNamesByCallID_;
};

QString callIdentifier(qint64 index) {
    return QStringLiteral("gemini_call_%1_%2").arg(index).arg(uuidText(QUuid::createUuid()).left(8));
}

// `callValue` is the part's "functionCall".
std::optional<StreamEvent> functionCall(const QJsonObject& part, const QJsonValue& callValue,
                                        StreamState& state) {
    if (!callValue.isObject()) {
        return std::nullopt;
    }
    const QJsonObject call = callValue.toObject();
    const QJsonValue name = call.value(QLatin1StringView("name"));
    if (!name.isString()) {
        return std::nullopt;
    }
    const QJsonValue args = call.value(QLatin1StringView("args"));
    const QJsonObject arguments = args.isObject() ? args.toObject() : QJsonObject{};
    const QString serialized = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    const qint64 index = state.callCounter++;
    state.sawFunctionCall = true;
    return StreamEvent::toolCallDelta({ToolCallDelta{
        .index = index,
        .id = callIdentifier(index),
        .type = QStringLiteral("function"),
        .function = ToolCallFunctionDelta{name.toString(), serialized},
        .thoughtSignature = NativeRequest::text(part.value(thoughtSignatureKey)),
    }});
}

// The text of a part, the thinking markers put where thought parts begin and end.
std::optional<StreamEvent> partText(const QString& text, bool thought, StreamState& state) {
    if (thought && text.isEmpty()) {
        return std::nullopt;
    }
    QString shown;
    if (thought != state.inThought && (thought || !text.isEmpty())) {
        shown = thought ? thinkingStart : thinkingEnd;
        state.inThought = thought;
    }
    shown += text;
    return shown.isEmpty() ? std::nullopt : std::optional(StreamEvent::text(std::move(shown)));
}

// A candidate's finish reason, when it has one, ends the answer.
void finishEvents(const QString& reason, StreamState& state, QList<StreamEvent>& events) {
    if (reason.isEmpty()) {
        return;
    }
    state.sawFinishReason = true;
    if (state.inThought) {
        events.append(StreamEvent::text(thinkingEnd));
        state.inThought = false;
    }
    // A normal end after a call, in this chunk or an earlier one, hands over to the tools.
    const QString normalEnd = state.sawFunctionCall ? QStringLiteral("tool_calls") : QStringLiteral("stop");
    events.append(StreamEvent::done(reason == u"STOP" ? normalEnd : reason.toLower()));
}

// What the quick reading keeps of a chunk's first candidate, read before any
// of it touches the state.
struct PlainPart {
    QString text;
    bool thought = false;
};

struct PlainCandidate {
    QVarLengthArray<PlainPart, 2> parts;
    QString finishReason;
};

struct CandidateKeys {
    enum : quint32 {
        candidatesKey = 1 << 0,
        contentKey = 1 << 1,
        partsKey = 1 << 2,
        finishReasonKey = 1 << 3,
        textPartKey = 1 << 4,
        thoughtKey = 1 << 5,
    };
};

void readPlainPart(PlainJsonReader& reader, PlainPart& part) {
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (key == "text" && reader.firstTime(seen, CandidateKeys::textPartKey)) {
            part.text = reader.string().value_or(QString());
        } else if (key == "thought" && reader.firstTime(seen, CandidateKeys::thoughtKey)) {
            part.thought = reader.boolean().value_or(false);
        } else if (key == "functionCall") {
            reader.giveUp();
        } else {
            reader.skip();
        }
    }
}

void readPlainContent(PlainJsonReader& reader, PlainCandidate& candidate) {
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (key == "parts" && reader.firstTime(seen, CandidateKeys::partsKey)) {
            reader.eachObject([&] { readPlainPart(reader, candidate.parts.emplace_back()); });
        } else {
            reader.skip();
        }
    }
}

void readPlainCandidate(PlainJsonReader& reader, PlainCandidate& candidate) {
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (key == "content" && reader.firstTime(seen, CandidateKeys::contentKey)) {
            readPlainContent(reader, candidate);
        } else if (key == "finishReason" && reader.firstTime(seen, CandidateKeys::finishReasonKey)) {
            candidate.finishReason = reader.string().value_or(QString());
        } else {
            reader.skip();
        }
    }
}

// The answer is whole once a candidate came with its finish reason; the server
// then closes the stream.
class GeminiParser final : public StreamParser {
public:
    std::expected<Step, StreamError> payload(QStringView payload, const Emit& emit) override {
        return payloadBytes(payload.toUtf8(), emit);
    }

    std::expected<Step, StreamError> payloadBytes(QByteArrayView utf8, const Emit& emit) override {
        if (std::optional<QList<StreamEvent>> events = plainChunk(utf8, state_, scratch_)) {
            return deliver(std::move(*events), emit);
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

QJsonObject body(const QList<Message>& messages, qint64 maxTokens, const std::optional<QJsonArray>& tools) {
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
        if (std::optional<QJsonObject> declaration = functionDeclaration(entry.toObject())) {
            declarations.append(*declaration);
        }
    }
    if (!declarations.isEmpty()) {
        result.insert(QStringLiteral("tools"),
                      QJsonArray{QJsonObject{{QStringLiteral("functionDeclarations"), declarations}}});
    }
    return result;
}

std::optional<QJsonObject> functionDeclaration(const QJsonObject& tool) {
    const std::optional<QJsonObject> function = NativeTurns::namedFunction(tool);
    if (!function) {
        return std::nullopt;
    }
    QJsonObject declaration{
        {QStringLiteral("name"), function->value(QStringLiteral("name"))},
        {QStringLiteral("description"), NativeTurns::description(*function)},
    };
    const QJsonValue parameters = function->value(QStringLiteral("parameters"));
    if (parameters.isObject()) {
        declaration.insert(QStringLiteral("parameters"), sanitizeSchema(parameters.toObject()));
    }
    return declaration;
}

QJsonObject sanitizeSchema(const QJsonObject& schema) {
    QJsonObject cleaned;
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        if (removedKeywords().contains(it.key())) {
            continue;
        }
        if (it.key() == u"properties" && it.value().isObject()) {
            cleaned.insert(it.key(), sanitizeProperties(it.value().toObject()));
        } else {
            cleaned.insert(it.key(), sanitizeValue(it.value()));
        }
    }
    return cleaned;
}

QList<StreamEvent> chunk(const QJsonObject& chunk, StreamState& state) {
    const QJsonArray candidates = chunk.value(QLatin1StringView("candidates")).toArray();
    // A refused prompt gets no candidates, only the reason; the answer ends there.
    if (const QJsonValue feedback = chunk.value(QLatin1StringView("promptFeedback"));
        feedback.isObject() && !feedback[QLatin1StringView("blockReason")].toString().isEmpty()) {
        state.sawFinishReason = true;
    }
    if (candidates.isEmpty() || !holdsOnlyObjects(candidates)) {
        return {};
    }
    const QJsonObject candidate = candidates.first().toObject();
    QList<StreamEvent> events;
    // Read only: iterating a shared list through a non-const handle would copy it.
    const QJsonArray parts =
        candidate.value(QLatin1StringView("content")).toObject().value(QLatin1StringView("parts")).toArray();
    if (holdsOnlyObjects(parts)) {
        for (QJsonValueConstRef value : parts) {
            const QJsonObject part = value.toObject();
            if (std::optional<StreamEvent> text =
                    partText(part.value(textKey).toString(),
                             part.value(QLatin1StringView("thought")).toBool(), state)) {
                events.append(std::move(*text));
            }
            const QJsonValue callValue = part.value(functionCallKey);
            if (callValue.isObject() && state.inThought) {
                events.append(StreamEvent::text(thinkingEnd));
                state.inThought = false;
            }
            if (std::optional<StreamEvent> call = functionCall(part, callValue, state)) {
                events.append(std::move(*call));
            }
        }
    }
    finishEvents(candidate.value(QLatin1StringView("finishReason")).toString(), state, events);
    return events;
}

std::optional<QList<StreamEvent>> plainChunk(QByteArrayView utf8, StreamState& state, QByteArray& scratch) {
    PlainJsonReader reader(utf8, scratch);
    PlainCandidate candidate;
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (key == "candidates" && reader.firstTime(seen, CandidateKeys::candidatesKey)) {
            // Only the first candidate counts, but every one must be an object.
            reader.firstObject([&] { readPlainCandidate(reader, candidate); });
        } else if (key == "promptFeedback" || key == "error") {
            reader.giveUp();
        } else {
            reader.skip();
        }
    }
    if (!reader.atEnd() || (seen & CandidateKeys::candidatesKey) == 0) {
        return std::nullopt;
    }
    QList<StreamEvent> events;
    for (const PlainPart& part : candidate.parts) {
        if (std::optional<StreamEvent> text = partText(part.text, part.thought, state)) {
            events.append(std::move(*text));
        }
    }
    finishEvents(candidate.finishReason, state, events);
    return events;
}

std::unique_ptr<StreamParser> makeParser() {
    return std::make_unique<GeminiParser>();
}

EventStream stream(const QList<Message>& messages, const QString& modelID, qint64 maxTokens,
                   const std::optional<QJsonArray>& tools, const QString& baseURL, const QString& apiKey) {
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
    const QByteArray payload = QJsonDocument(body(messages, maxTokens, tools)).toJson(QJsonDocument::Compact);
    return StreamedRequest::start(std::move(*request), payload, makeParser());
}

} // namespace tolva::GeminiContent
