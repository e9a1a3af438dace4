/*
 * Turns the payloads of one chat-completions stream into events, by two routes that fill the same
 * Chunk. payloadBytes first lets parsePlain walk the bytes without building a JSON tree; where
 * that gives no value, the payload is decoded to a QJsonObject and read by parse(), the only route
 * that yields in-stream errors and token counts. emitChunk then sends what the chunk holds. What
 * was emitted and how far the stream got is remembered between payloads for finish(), so one
 * parser object serves one stream. A change to what one route reads has to be made in the other as
 * well.
 */
#include "providers/openai_stream_parser.h"

#include "providers/chunk_reading.h"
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

// A "function" that is missing or no object leaves the delta without one. Inside it the two
// members differ: a missing name stays without a value, while missing arguments become an empty
// string, so that fragments can be joined without a test. plainToolCall and plainFunction must
// give the same results.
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
    // Null or any other kind counts as no tool calls; the delta's text and thinking are still
    // used.
    if (!value.isArray()) {
        return {};
    }
    const QJsonArray elements = value.toArray();
    QList<ToolCallDelta> deltas;
    deltas.reserve(elements.size());
    for (QJsonValueConstRef element : elements) {
        // Calls already converted are dropped too: an array of one object and the number 3 gives
        // an empty list, not one call.
        if (!element.isObject()) {
            return {};
        }
        deltas.append(toolCallDelta(element.toObject()));
    }
    return deltas;
}

// The thinking of a delta: "reasoning_content" where it holds text, else
// "reasoning"; a server that sends both sends the same text twice.
std::optional<QString> deltaThinking(std::optional<QString> reasoningContent,
                                     std::optional<QString> reasoning) {
    // An empty "reasoning_content" must not hide the other key: "" beside "abc" gives "abc". With
    // "" and no "reasoning" the result is no value, not an empty string.
    if (reasoningContent && !reasoningContent->isEmpty()) {
        return reasoningContent;
    }
    return reasoning;
}

// The counts of a "usage" object; no value for anything else, or for one that
// has neither count.
std::optional<TokenUsage> chatUsage(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject usage = value.toObject();
    const TokenUsage counts{NativeRequest::tokenCount(usage.value(QLatin1String("prompt_tokens"))),
                            NativeRequest::tokenCount(usage.value(QLatin1String("completion_tokens")))};
    return counts.isEmpty() ? std::nullopt : std::optional(counts);
}

// The quick reading mirrors the full one key for key: a key read twice, a
// choice or tool call that is no object, an error object, a usage object
// (once a stream, at its end), or choices that make no chunk all leave the
// payload to the full reading.
struct ChunkKeys {
    // One bit for each key, collected in a `seen` mask that every reading function starts at 0 for
    // its own object. Two calls in one chunk can therefore both have an "id", while a second "id"
    // within one call is caught. Only the distinctness of the bits matters, not their order.
    enum : quint32 {
        choicesKey = 1 << 0,
        deltaKey = 1 << 1,
        finishReasonKey = 1 << 2,
        contentKey = 1 << 3,
        toolCallsKey = 1 << 4,
        reasoningContentKey = 1 << 11,
        reasoningKey = 1 << 12,
        indexKey = 1 << 5,
        idKey = 1 << 6,
        typeKey = 1 << 7,
        functionKey = 1 << 8,
        nameKey = 1 << 9,
        argumentsKey = 1 << 10,
    };
};

ToolCallFunctionDelta plainFunction(JsonReader& reader) {
    // Starts from no name and empty arguments, the result toolCallDelta gives for an empty
    // function object.
    ToolCallFunctionDelta function{std::nullopt, QString()};
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        // The key is compared first, so that only a matching key marks its bit. On a repeat
        // firstTime is false, and control drops through the remaining tests to skip() on a reader
        // that has already given up.
        if (ChunkReading::is(key, "name") && ChunkReading::firstTime(reader, seen, ChunkKeys::nameKey)) {
            function.name = ChunkReading::textOrNothing(reader);
        } else if (ChunkReading::is(key, "arguments") &&
                   ChunkReading::firstTime(reader, seen, ChunkKeys::argumentsKey)) {
            function.arguments = ChunkReading::textOrNothing(reader).value_or(QString());
        } else {
            reader.skip();
        }
    }
    return function;
}

ToolCallDelta plainToolCall(JsonReader& reader) {
    ToolCallDelta delta;
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (ChunkReading::is(key, "index") && ChunkReading::firstTime(reader, seen, ChunkKeys::indexKey)) {
            delta.index = ChunkReading::integerOrNothing(reader);
        } else if (ChunkReading::is(key, "id") && ChunkReading::firstTime(reader, seen, ChunkKeys::idKey)) {
            delta.id = ChunkReading::textOrNothing(reader);
        } else if (ChunkReading::is(key, "type") &&
                   ChunkReading::firstTime(reader, seen, ChunkKeys::typeKey)) {
            delta.type = ChunkReading::textOrNothing(reader);
        } else if (ChunkReading::is(key, "function") &&
                   ChunkReading::firstTime(reader, seen, ChunkKeys::functionKey)) {
            // next() only looks at the kind and consumes nothing, so plainFunction can still enter
            // the object. A "function" of null or any other kind has to be skipped explicitly, or
            // its value would stand where the next member is expected.
            if (reader.next() == JsonReader::Kind::object) {
                delta.function = plainFunction(reader);
            } else {
                reader.skip();
            }
        } else {
            reader.skip();
        }
    }
    return delta;
}

// Fills the caller's chunk as the members arrive, except for the two reasoning keys. They may come
// in either order, and which one wins is known only after the object has ended, so both wait in
// locals for deltaThinking.
void plainDelta(JsonReader& reader, OpenAIStreamParser::Chunk& chunk) {
    quint32 seen = 0;
    QByteArrayView key;
    std::optional<QString> reasoningContent;
    std::optional<QString> reasoning;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (ChunkReading::is(key, "content") &&
            ChunkReading::firstTime(reader, seen, ChunkKeys::contentKey)) {
            chunk.text = ChunkReading::textOrNothing(reader);
        } else if (ChunkReading::is(key, "reasoning_content") &&
                   ChunkReading::firstTime(reader, seen, ChunkKeys::reasoningContentKey)) {
            reasoningContent = ChunkReading::textOrNothing(reader);
        } else if (ChunkReading::is(key, "reasoning") &&
                   ChunkReading::firstTime(reader, seen, ChunkKeys::reasoningKey)) {
            reasoning = ChunkReading::textOrNothing(reader);
        } else if (ChunkReading::is(key, "tool_calls") &&
                   ChunkReading::firstTime(reader, seen, ChunkKeys::toolCallsKey)) {
            if (reader.next() == JsonReader::Kind::array) {
                // Nearly always one call a chunk.
                chunk.toolCalls.reserve(1);
                // The list may be partly filled when a later element turns out to be no object.
                // That does no harm: the reader has given up by then, and parsePlain discards the
                // whole chunk.
                ChunkReading::eachObject(reader, [&] { chunk.toolCalls.append(plainToolCall(reader)); });
            } else {
                reader.skip();
            }
        } else {
            reader.skip();
        }
    }
    chunk.thinking = deltaThinking(std::move(reasoningContent), std::move(reasoning));
}

// Writes into the chunk shared with plainDelta. A choice without a "delta" object is still a
// chunk, so a final one that holds nothing but a finish reason gets through.
void plainChoice(JsonReader& reader, OpenAIStreamParser::Chunk& chunk) {
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (ChunkReading::is(key, "finish_reason") &&
            ChunkReading::firstTime(reader, seen, ChunkKeys::finishReasonKey)) {
            chunk.finishReason = ChunkReading::textOrNothing(reader);
        } else if (ChunkReading::is(key, "delta") &&
                   ChunkReading::firstTime(reader, seen, ChunkKeys::deltaKey)) {
            if (reader.next() == JsonReader::Kind::object) {
                plainDelta(reader, chunk);
            } else {
                reader.skip();
            }
        } else {
            reader.skip();
        }
    }
}

} // namespace

// Walks the top-level members once, in whatever order they come. Problems are not handled where
// they occur: the reader gives up, the loops run out, and the single test at the end rejects the
// payload.
std::optional<OpenAIStreamParser::Chunk> OpenAIStreamParser::parsePlain(QByteArrayView utf8,
                                                                        QByteArray& scratch) {
    JsonReader reader(utf8, &scratch);
    Chunk chunk;
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (ChunkReading::is(key, "choices") &&
            ChunkReading::firstTime(reader, seen, ChunkKeys::choicesKey)) {
            // Only the first choice counts, but every one must be an object.
            ChunkReading::firstObject(reader, [&] { plainChoice(reader, chunk); });
        } else if (ChunkReading::is(key, "error")) {
            // Even a null "error" goes to the full reading, which alone decides whether the value
            // is an object and so a failure.
            ChunkReading::giveUp(reader);
        } else if (ChunkReading::is(key, "usage")) {
            // A null "usage" is passed over, so a chunk that carries one keeps to this route; an
            // object needs chatUsage. No test for a repeat is needed, since an object in any
            // occurrence gives up and other kinds count for nothing.
            if (reader.next() == JsonReader::Kind::object) {
                ChunkReading::giveUp(reader);
            } else {
                reader.skip();
            }
        } else {
            reader.skip();
        }
    }
    // atEnd() is false after giving up and also when bytes follow the object. The second test
    // covers a well-formed object without "choices", such as {"id":"x"}, which would otherwise
    // pass as an empty chunk.
    if (!reader.atEnd() || (seen & ChunkKeys::choicesKey) == 0) {
        return std::nullopt;
    }
    return chunk;
}

OpenAIStreamParser::ParsedPayload OpenAIStreamParser::parse(const QJsonObject& payload) {
    // Some providers report a mid-stream failure with an error object beside a
    // choice whose finish reason is "error"; the error object decides either way.
    if (const QJsonValue error = payload.value(QLatin1String("error")); error.isObject()) {
        return NativeRequest::inStreamError(error.toObject(),
                                            {QLatin1StringView("code"), QLatin1StringView("type")});
    }
    Chunk chunk;
    // Read before the choices, because the counts must survive a payload whose choices are empty
    // or unusable.
    chunk.usage = chatUsage(payload.value(QLatin1String("usage")));
    // With "choices" [] and a usage of 12 prompt and 3 completion tokens this gives a chunk that
    // holds only the counts; without usable counts it gives monostate, and the payload produces no
    // event.
    const auto noChoice = [&]() -> ParsedPayload {
        if (chunk.usage) {
            return chunk;
        }
        return std::monostate{};
    };
    const QJsonValue choices = payload.value(QLatin1String("choices"));
    if (!choices.isArray()) {
        return noChoice();
    }
    const QJsonArray choiceList = choices.toArray();
    // Tested where they lie: a QJsonValue of each would take and drop a reference.
    if (choiceList.isEmpty() || !std::all_of(choiceList.begin(), choiceList.end(),
                                             [](QJsonValueConstRef c) { return c.isObject(); })) {
        return noChoice();
    }
    // Taken only after the list is known to be non-empty and made of objects. Further choices have
    // no effect beyond that check.
    const QJsonObject choice = choiceList.first().toObject();
    chunk.finishReason = text(choice.value(QLatin1String("finish_reason")));
    if (const QJsonValue delta = choice.value(QLatin1String("delta")); delta.isObject()) {
        const QJsonObject deltaObject = delta.toObject();
        chunk.text = text(deltaObject.value(QLatin1String("content")));
        chunk.thinking = deltaThinking(text(deltaObject.value(QLatin1String("reasoning_content"))),
                                       text(deltaObject.value(QLatin1String("reasoning"))));
        chunk.toolCalls = toolCallDeltas(deltaObject.value(QLatin1String("tool_calls")));
    }
    return chunk;
}

std::expected<StreamParser::Step, StreamError> OpenAIStreamParser::payload(QStringView payload,
                                                                           const Emit& emit) {
    // The temporary UTF-8 array lives until the call returns, so the view passed on is valid for
    // just that long and must not be kept.
    return payloadBytes(payload.toUtf8(), emit);
}

std::expected<StreamParser::Step, StreamError> OpenAIStreamParser::payloadBytes(QByteArrayView utf8,
                                                                                const Emit& emit) {
    // The marker is compared byte for byte and before any JSON reading, as it is no JSON object;
    // it is recorded as the end rather than as a payload.
    if (utf8 == QByteArrayView("[DONE]")) {
        completion_.endMarkerSeen();
        return Step::stop;
    }
    // No value here says nothing about the payload being bad, only that the full reading has to
    // decide.
    if (std::optional<Chunk> chunk = parsePlain(utf8, scratch_)) {
        completion_.payloadSeen();
        emitChunk(*chunk, emit);
        return Step::readMore;
    }
    const std::optional<QJsonObject> object = NativeRequest::payloadObject(utf8);
    // Bytes that are no JSON object are passed over without being recorded in completion_, and the
    // stream goes on.
    if (!object) {
        return Step::readMore;
    }
    // Recorded before parse(), so an object that yields no chunk, or an error, still counts as a
    // payload received.
    completion_.payloadSeen();
    ParsedPayload parsed = parse(*object);
    if (auto* error = std::get_if<ServiceError>(&parsed)) {
        return std::unexpected(StreamError(std::move(*error)));
    }
    if (auto* chunk = std::get_if<Chunk>(&parsed)) {
        emitChunk(*chunk, emit);
    }
    return Step::readMore;
}

// Moves the strings and the list out of the chunk, so the caller must not read it afterwards. The
// order is fixed: thinking, tool calls, text, done, usage. Finish reason comes after the content
// so that a chunk carrying both does not announce the end before its last text. Empty strings send
// nothing and leave yieldedAny_ alone.
void OpenAIStreamParser::emitChunk(Chunk& chunk, const Emit& emit) {
    if (chunk.thinking && !chunk.thinking->isEmpty()) {
        emit(StreamEvent::thinking(std::move(*chunk.thinking)));
        yieldedAny_ = true;
    }
    if (!chunk.toolCalls.isEmpty()) {
        emit(StreamEvent::toolCallDelta(std::move(chunk.toolCalls)));
        yieldedAny_ = true;
    }
    if (chunk.text && !chunk.text->isEmpty()) {
        emit(StreamEvent::text(std::move(*chunk.text)));
        yieldedAny_ = true;
    }
    // A finish reason counts as an answer: a stream of "stop" and "[DONE]" without any text is not
    // reported as an invalid response.
    if (chunk.finishReason && !chunk.finishReason->isEmpty()) {
        emit(StreamEvent::done(std::move(*chunk.finishReason)));
        yieldedAny_ = true;
    }
    // Counts are no answer: a stream of nothing else is still empty.
    if (chunk.usage) {
        emit(StreamEvent::usage(*chunk.usage));
    }
}

// Called once the data has ended. A complete stream that yielded nothing, such as "[DONE]" alone
// or after a chunk of mere counts, is an invalid response. An incomplete one fails the first test
// whether or not it yielded anything, and is left to the verdict of completion_.
std::optional<StreamError> OpenAIStreamParser::finish() {
    if (completion_.isComplete() && !yieldedAny_) {
        return StreamError(ServiceError::invalidResponse());
    }
    return completion_.verdict();
}

} // namespace tolva
