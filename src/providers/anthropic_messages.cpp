#include "providers/anthropic_messages.h"

#include "providers/native_request.h"
#include "providers/native_turns.h"
#include "providers/streamed_request.h"

#include <QJsonDocument>

namespace tolva::AnthropicMessages {

namespace {

// Keys in Latin-1: a lookup then compares the stored keys as they are.
constexpr QLatin1StringView typeKey("type");

NativeTurns::Format messagesFormat() {
    return NativeTurns::Format{
        .assistantRole = QStringLiteral("assistant"),
        .partsKey = QStringLiteral("content"),
        .textPart =
            [](const QString& text) {
                return QJsonObject{{typeKey, QStringLiteral("text")}, {QStringLiteral("text"), text}};
            },
        .callPart =
            [](const ToolCall& call) {
                return QJsonObject{{typeKey, QStringLiteral("tool_use")},
                                   {QStringLiteral("id"), call.id},
                                   {QStringLiteral("name"), call.name},
                                   {QStringLiteral("input"), NativeTurns::argumentsObject(call.arguments)}};
            },
        .resultPart =
            [](const Message& tool) {
                return QJsonObject{{typeKey, QStringLiteral("tool_result")},
                                   {QStringLiteral("tool_use_id"), tool.toolCallId.value_or(QString())},
                                   {QStringLiteral("content"), tool.content}};
            },
    };
}

std::optional<StreamEvent> blockStart(const QJsonObject& event, StreamState& state) {
    const QJsonValue block = event.value(QLatin1StringView("content_block"));
    const std::optional<qint64> blockIndex = NativeRequest::integer(event.value(QLatin1StringView("index")));
    if (!block.isObject() || block[typeKey].toString() != u"tool_use" || !blockIndex) {
        return std::nullopt;
    }
    const qint64 toolIndex = state.nextToolIndex++;
    state.toolIndexByBlock.insert(*blockIndex, toolIndex);
    return StreamEvent::toolCallDelta({ToolCallDelta{
        .index = toolIndex,
        .id = NativeRequest::text(block[QLatin1StringView("id")]),
        .type = QStringLiteral("function"),
        .function = ToolCallFunctionDelta{NativeRequest::text(block[QLatin1StringView("name")]), QString()},
    }});
}

std::optional<StreamEvent> blockDelta(const QJsonObject& event, const StreamState& state) {
    const QJsonValue deltaValue = event.value(QLatin1StringView("delta"));
    if (!deltaValue.isObject()) {
        return std::nullopt;
    }
    const QJsonObject delta = deltaValue.toObject();
    const QString kind = delta.value(typeKey).toString();
    if (kind == QLatin1StringView("text_delta")) {
        const QString text = delta.value(QLatin1StringView("text")).toString();
        return text.isEmpty() ? std::nullopt : std::optional(StreamEvent::text(text));
    }
    if (kind == QLatin1StringView("input_json_delta")) {
        const QString json = delta.value(QLatin1StringView("partial_json")).toString();
        const std::optional<qint64> blockIndex = NativeRequest::integer(event.value(QLatin1StringView("index")));
        if (json.isEmpty() || !blockIndex || !state.toolIndexByBlock.contains(*blockIndex)) {
            return std::nullopt;
        }
        return StreamEvent::toolCallDelta({ToolCallDelta{
            .index = state.toolIndexByBlock.value(*blockIndex),
            .function = ToolCallFunctionDelta{std::nullopt, json},
        }});
    }
    // Thinking, signatures and kinds yet to come carry nothing the answer shows.
    return std::nullopt;
}

// The kinds are compared as Latin-1 literals, whose length is known at once;
// deltas, by far the most frequent, first.
std::optional<StreamEvent> eventOfKind(QStringView kind, const QJsonObject& event, StreamState& state) {
    if (kind == QLatin1StringView("content_block_delta")) {
        return blockDelta(event, state);
    }
    if (kind == QLatin1StringView("content_block_start")) {
        return blockStart(event, state);
    }
    if (kind == QLatin1StringView("message_delta")) {
        const QJsonValue stopReason = event.value(QLatin1StringView("delta"))[QLatin1StringView("stop_reason")];
        if (stopReason.isString()) {
            return StreamEvent::done(finishReason(stopReason.toString()));
        }
    }
    return std::nullopt;
}

// The answer is whole at "message_stop"; an "error" event ends it with the
// status its error type stands for ("overloaded_error" is 529).
class AnthropicParser final : public StreamParser {
public:
    std::expected<Step, StreamError> payload(QStringView payload, const Emit& emit) override {
        return payloadBytes(payload.toUtf8(), emit);
    }

    std::expected<Step, StreamError> payloadBytes(QByteArrayView utf8, const Emit& emit) override {
        const std::optional<QJsonObject> object = NativeRequest::payloadObject(utf8);
        if (!object) {
            return Step::readMore;
        }
        completion_.payloadSeen();
        const QString kind = object->value(typeKey).toString();
        if (kind == QLatin1StringView("error")) {
            return std::unexpected(
                NativeRequest::inStreamError(object->value(QStringLiteral("error")).toObject(), {QLatin1StringView("type")}));
        }
        if (kind == QLatin1StringView("message_stop")) {
            completion_.endMarkerSeen();
            return Step::stop;
        }
        if (std::optional<StreamEvent> result = eventOfKind(kind, *object, state_)) {
            emit(std::move(*result));
        }
        return Step::readMore;
    }

    std::optional<StreamError> finish() override { return completion_.verdict(); }

private:
    StreamState state_;
    StreamCompletion completion_;
};

} // namespace

QJsonObject body(const QList<Message>& messages, const QString& modelID, qint64 maxTokens, bool stream,
                 const std::optional<QJsonArray>& tools) {
    const NativeTurns::Conversation conversation = NativeTurns::convert(messages, messagesFormat());
    QJsonObject result{
        {QStringLiteral("model"), modelID},
        {QStringLiteral("max_tokens"), maxTokens},
        {QStringLiteral("stream"), stream},
        {QStringLiteral("messages"), conversation.turns},
    };
    if (conversation.systemText) {
        result.insert(QStringLiteral("system"), *conversation.systemText);
    }
    if (tools && !tools->isEmpty()) {
        QJsonArray converted;
        for (const QJsonValue& entry : *tools) {
            if (std::optional<QJsonObject> anthropicTool = tool(entry.toObject())) {
                converted.append(*anthropicTool);
            }
        }
        result.insert(QStringLiteral("tools"), converted);
        result.insert(QStringLiteral("tool_choice"), QJsonObject{{typeKey, QStringLiteral("auto")}});
    }
    return result;
}

std::optional<QJsonObject> tool(const QJsonObject& tool) {
    const std::optional<QJsonObject> function = NativeTurns::namedFunction(tool);
    if (!function) {
        return std::nullopt;
    }
    const QJsonValue parameters = function->value(QStringLiteral("parameters"));
    return QJsonObject{
        {QStringLiteral("name"), function->value(QStringLiteral("name"))},
        {QStringLiteral("description"), NativeTurns::description(*function)},
        {QStringLiteral("input_schema"),
         parameters.isObject() ? parameters : QJsonObject{{typeKey, QStringLiteral("object")}}},
    };
}

std::optional<StreamEvent> event(const QJsonObject& event, StreamState& state) {
    return eventOfKind(event.value(typeKey).toString(), event, state);
}

QString finishReason(const QString& stopReason) {
    if (stopReason == u"tool_use") {
        return QStringLiteral("tool_calls");
    }
    if (stopReason == u"end_turn" || stopReason == u"stop_sequence") {
        return QStringLiteral("stop");
    }
    return stopReason.toLower();
}

std::unique_ptr<StreamParser> makeParser() {
    return std::make_unique<AnthropicParser>();
}

EventStream stream(const QList<Message>& messages, const QString& modelID, qint64 maxTokens,
                   const std::optional<QJsonArray>& tools, const QString& baseURL, const QString& apiKey) {
    if (apiKey.isEmpty()) {
        return errorStream(ServiceError::missingAPIKey());
    }
    std::expected<QNetworkRequest, URLError> request =
        NativeRequest::post(baseURL, QStringLiteral("/messages"),
                            {
                                {"x-api-key", apiKey},
                                {"anthropic-version", QStringLiteral("2023-06-01")},
                                {"Content-Type", QStringLiteral("application/json")},
                            });
    if (!request) {
        return errorStream(request.error());
    }
    const QByteArray payload =
        QJsonDocument(body(messages, modelID, maxTokens, true, tools)).toJson(QJsonDocument::Compact);
    return StreamedRequest::start(std::move(*request), payload, makeParser());
}

} // namespace tolva::AnthropicMessages
