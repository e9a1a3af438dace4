#include "providers/openai_stream_parser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>

namespace tolva {

namespace {

std::optional<QString> stringValue(const QJsonValue& value) {
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<qint64> integerValue(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > 9.007199254740992e15) {
        return std::nullopt;
    }
    return qint64(number);
}

std::optional<QJsonObject> parseObject(QByteArrayView utf8Json) {
    QJsonParseError error;
    QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(utf8Json.data(), utf8Json.size()), &error);
    if (error.error == QJsonParseError::IllegalUTF8String) {
        // The line is text decoded with replacement characters, as any other
        // reader of the stream would see it.
        document = QJsonDocument::fromJson(QString::fromUtf8(utf8Json).toUtf8(), &error);
    }
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

ServiceError inStreamError(const QJsonObject& error) {
    int status = 500;
    if (const auto code = integerValue(error.value(QLatin1String("code")));
        code && *code >= 400 && *code <= 599) {
        status = int(*code);
    }
    std::optional<QString> message = stringValue(error.value(QLatin1String("message")));
    if (message && message->isEmpty()) {
        message.reset();
    }
    return ServiceError::apiError(status, std::move(message));
}

ToolCallDelta toolCallDelta(const QJsonObject& element) {
    ToolCallDelta delta;
    delta.index = integerValue(element.value(QLatin1String("index")));
    delta.id = stringValue(element.value(QLatin1String("id")));
    delta.type = stringValue(element.value(QLatin1String("type")));
    if (const QJsonValue function = element.value(QLatin1String("function")); function.isObject()) {
        const QJsonObject object = function.toObject();
        delta.function = ToolCallFunctionDelta{
            stringValue(object.value(QLatin1String("name"))),
            stringValue(object.value(QLatin1String("arguments"))).value_or(QString()),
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
    for (const QJsonValue& element : elements) {
        if (!element.isObject()) {
            return {};
        }
        deltas.append(toolCallDelta(element.toObject()));
    }
    return deltas;
}

} // namespace

OpenAIStreamParser::ParsedPayload OpenAIStreamParser::parse(QByteArrayView utf8Json) {
    const std::optional<QJsonObject> object = parseObject(utf8Json);
    if (!object) {
        return std::monostate{};
    }
    // Some providers report a mid-stream failure with an error object beside a
    // choice whose finish reason is "error"; the error object decides either way.
    if (const QJsonValue error = object->value(QLatin1String("error")); error.isObject()) {
        return inStreamError(error.toObject());
    }
    const QJsonValue choices = object->value(QLatin1String("choices"));
    if (!choices.isArray()) {
        return std::monostate{};
    }
    const QJsonArray choiceList = choices.toArray();
    if (choiceList.isEmpty() || !std::all_of(choiceList.begin(), choiceList.end(),
                                             [](const QJsonValue& c) { return c.isObject(); })) {
        return std::monostate{};
    }
    const QJsonObject choice = choiceList.first().toObject();
    Chunk chunk;
    chunk.finishReason = stringValue(choice.value(QLatin1String("finish_reason")));
    if (const QJsonValue delta = choice.value(QLatin1String("delta")); delta.isObject()) {
        const QJsonObject deltaObject = delta.toObject();
        chunk.text = stringValue(deltaObject.value(QLatin1String("content")));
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
        return Step::stop;
    }
    ParsedPayload parsed = parse(utf8);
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
    if (!yieldedAny_) {
        return StreamError(ServiceError::invalidResponse());
    }
    return std::nullopt;
}

} // namespace tolva
