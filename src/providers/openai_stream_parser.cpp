#include "providers/openai_stream_parser.h"

#include "providers/native_request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>

namespace tolva {

namespace {

using NativeRequest::integer;
using NativeRequest::text;

ToolCallDelta toolCallDelta(const QJsonObject& element) {
    ToolCallDelta delta;
    delta.index = integer(element.value(QLatin1String("index")));
    delta.id = text(element.value(QLatin1String("id")));
    delta.type = text(element.value(QLatin1String("type")));
    if (const QJsonValue function = element.value(QLatin1String("function")); function.isObject()) {
        const QJsonObject object = function.toObject();
        delta.function = ToolCallFunctionDelta{
            text(object.value(QLatin1String("name"))),
            text(object.value(QLatin1String("arguments"))).value_or(QString()),
        };
    }
    return delta;
}

// A single element that is no object spoils the whole list.
QList<ToolCallDelta> toolCallDeltas(const QJsonValue& value) {
    if (!value.isArray()) {
        return {};
    }
    const QJsonArray elements = value.toArray();
    QList<ToolCallDelta> deltas;
    deltas.reserve(elements.size());
    for (QJsonValueConstRef element : elements) {
        if (!element.isObject()) {
            return {};
        }
        deltas.append(toolCallDelta(element.toObject()));
    }
    return deltas;
}

} // namespace

OpenAIStreamParser::ParsedPayload OpenAIStreamParser::parse(const QJsonObject& payload) {
    // Some providers report a mid-stream failure with an error object beside a
    // choice whose finish reason is "error"; the error object decides either way.
    if (const QJsonValue error = payload.value(QLatin1String("error")); error.isObject()) {
        return NativeRequest::inStreamError(error.toObject(), {QLatin1StringView("code"), QLatin1StringView("type")});
    }
    const QJsonValue choices = payload.value(QLatin1String("choices"));
    if (!choices.isArray()) {
        return std::monostate{};
    }
    const QJsonArray choiceList = choices.toArray();
    // Tested where they lie: a QJsonValue of each would take and drop a reference.
    if (choiceList.isEmpty() || !std::all_of(choiceList.begin(), choiceList.end(),
                                             [](QJsonValueConstRef c) { return c.isObject(); })) {
        return std::monostate{};
    }
    const QJsonObject choice = choiceList.first().toObject();
    Chunk chunk;
    chunk.finishReason = text(choice.value(QLatin1String("finish_reason")));
    if (const QJsonValue delta = choice.value(QLatin1String("delta")); delta.isObject()) {
        const QJsonObject deltaObject = delta.toObject();
        chunk.text = text(deltaObject.value(QLatin1String("content")));
        chunk.toolCalls = toolCallDeltas(deltaObject.value(QLatin1String("tool_calls")));
    }
    return chunk;
}

std::expected<StreamParser::Step, StreamError> OpenAIStreamParser::payload(QStringView payload,
                                                                           const Emit& emit) {
    return payloadBytes(payload.toUtf8(), emit);
}

std::expected<StreamParser::Step, StreamError> OpenAIStreamParser::payloadBytes(QByteArrayView utf8,
                                                                                const Emit& emit) {
    if (utf8 == QByteArrayView("[DONE]")) {
        completion_.endMarkerSeen();
        return Step::stop;
    }
    const std::optional<QJsonObject> object = NativeRequest::payloadObject(utf8);
    if (!object) {
        return Step::readMore;
    }
    completion_.payloadSeen();
    ParsedPayload parsed = parse(*object);
    if (auto* error = std::get_if<ServiceError>(&parsed)) {
        return std::unexpected(StreamError(std::move(*error)));
    }
    auto* chunk = std::get_if<Chunk>(&parsed);
    if (chunk == nullptr) {
        return Step::readMore;
    }
    if (!chunk->toolCalls.isEmpty()) {
        emit(StreamEvent::toolCallDelta(std::move(chunk->toolCalls)));
        yieldedAny_ = true;
    }
    if (chunk->text && !chunk->text->isEmpty()) {
        emit(StreamEvent::text(std::move(*chunk->text)));
        yieldedAny_ = true;
    }
    if (chunk->finishReason && !chunk->finishReason->isEmpty()) {
        emit(StreamEvent::done(std::move(*chunk->finishReason)));
        yieldedAny_ = true;
    }
    return Step::readMore;
}

std::optional<StreamError> OpenAIStreamParser::finish() {
    if (completion_.isComplete() && !yieldedAny_) {
        return StreamError(ServiceError::invalidResponse());
    }
    return completion_.verdict();
}

} // namespace tolva
