#include "providers/gemini_content.h"

#include "core/uuid_text.h"
#include "providers/native_request.h"
#include "providers/native_turns.h"
#include "providers/streamed_request.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

namespace tolva::GeminiContent {

namespace {

const QString textKey = QStringLiteral("text");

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

bool holdsOnlyObjects(const QJsonArray& list) {
    return std::all_of(list.begin(), list.end(), [](const QJsonValue& v) { return v.isObject(); });
}

QJsonValue sanitizeValue(const QJsonValue& value) {
    if (value.isObject()) {
        return sanitizeSchema(value.toObject());
    }
    if (value.isArray() && holdsOnlyObjects(value.toArray())) {
        QJsonArray cleaned;
        for (const QJsonValue& element : value.toArray()) {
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
                    return QJsonObject{{QStringLiteral("functionCall"),
                                        QJsonObject{{QStringLiteral("name"), call.name},
                                                    {QStringLiteral("args"),
                                                     NativeTurns::argumentsObject(call.arguments)}}}};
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

std::optional<StreamEvent> functionCall(const QJsonValue& call, StreamState& state) {
    const QJsonValue name = call[QStringLiteral("name")];
    if (!call.isObject() || !name.isString()) {
        return std::nullopt;
    }
    const QJsonValue args = call[QStringLiteral("args")];
    const QJsonObject arguments = args.isObject() ? args.toObject() : QJsonObject{};
    const QString serialized = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    const qint64 index = state.callCounter++;
    state.sawFunctionCall = true;
    return StreamEvent::toolCallDelta({ToolCallDelta{
        .index = index,
        .id = callIdentifier(index),
        .type = QStringLiteral("function"),
        .function = ToolCallFunctionDelta{name.toString(), serialized},
    }});
}

class GeminiParser final : public StreamParser {
public:
    std::expected<Step, StreamError> payload(QStringView payload, const Emit& emit) override {
        const std::optional<QJsonObject> object = NativeRequest::payloadObject(payload);
        if (!object) {
            return Step::readMore;
        }
        const QJsonValue error = object->value(QStringLiteral("error"));
        if (error.isObject()) {
            const auto code = NativeRequest::integer(error[QStringLiteral("code")]).value_or(500);
            return std::unexpected(ServiceError::apiError(
                static_cast<int>(code), NativeRequest::text(error[QStringLiteral("message")])));
        }
        for (StreamEvent& event : chunk(*object, state_)) {
            emit(std::move(event));
        }
        return Step::readMore;
    }

    std::optional<StreamError> finish() override { return std::nullopt; }

private:
    StreamState state_;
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
    const QJsonArray candidates = chunk.value(QStringLiteral("candidates")).toArray();
    if (candidates.isEmpty() || !holdsOnlyObjects(candidates)) {
        return {};
    }
    const QJsonObject candidate = candidates.first().toObject();
    QList<StreamEvent> events;
    const QJsonValue parts = candidate.value(QStringLiteral("content"))[QStringLiteral("parts")];
    if (parts.isArray() && holdsOnlyObjects(parts.toArray())) {
        for (const QJsonValue& part : parts.toArray()) {
            const QString text = part[textKey].toString();
            if (!text.isEmpty()) {
                events.append(StreamEvent::text(text));
            }
            if (std::optional<StreamEvent> call = functionCall(part[QStringLiteral("functionCall")], state)) {
                events.append(std::move(*call));
            }
        }
    }
    const QString reason = candidate.value(QStringLiteral("finishReason")).toString();
    if (!reason.isEmpty()) {
        // A normal end after a call, in this chunk or an earlier one, hands over to the tools.
        const QString normalEnd =
            state.sawFunctionCall ? QStringLiteral("tool_calls") : QStringLiteral("stop");
        events.append(StreamEvent::done(reason == u"STOP" ? normalEnd : reason.toLower()));
    }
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
