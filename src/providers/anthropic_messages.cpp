/*
 * Turns a conversation into a streamed POST to "/messages" and the events that come back into
 * StreamEvents. Each payload is tried first by plainEvent(), which reads the bytes in one pass and
 * leaves the state untouched; when it returns no value, the payload is parsed whole and goes
 * through eventsOfKind(). Both ways share one StreamState, which numbers the tool calls by the
 * content blocks that start them, so a block's start must be handled before its deltas. An answer
 * ends at "message_stop" or with the error that an "error" event carries.
 */
#include "providers/anthropic_messages.h"

#include "providers/chunk_reading.h"
#include "providers/native_request.h"
#include "providers/native_turns.h"
#include "providers/streamed_request.h"
#include "providers/tool_schema.h"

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
                // A result without images stays a plain string. With images it becomes an array of
                // blocks, the text first and then one base64 image block for each attachment.
                QJsonValue content = tool.content;
                if (!tool.images.isEmpty()) {
                    QJsonArray blocks{QJsonObject{{typeKey, QStringLiteral("text")},
                                                  {QStringLiteral("text"), tool.content}}};
                    for (const ImageAttachment& image : tool.images) {
                        blocks.append(QJsonObject{{typeKey, QStringLiteral("image")},
                                                  {QStringLiteral("source"),
                                                   QJsonObject{{typeKey, QStringLiteral("base64")},
                                                               {QStringLiteral("media_type"), image.mimeType},
                                                               {QStringLiteral("data"), image.base64Data}}}});
                    }
                    content = blocks;
                }
                return QJsonObject{{typeKey, QStringLiteral("tool_result")},
                                   {QStringLiteral("tool_use_id"), tool.toolCallId.value_or(QString())},
                                   {QStringLiteral("content"), content}};
            },
    };
}

// The first piece of the tool call a tool-use block starts; its index is
// that of the block's call.
StreamEvent toolStart(qint64 toolIndex, std::optional<QString> id, std::optional<QString> name) {
    return StreamEvent::toolCallPiece(ToolCallDelta{
        .index = toolIndex,
        .id = std::move(id),
        .type = QStringLiteral("function"),
        .function = ToolCallFunctionDelta{std::move(name), QString()},
    });
}

// Numbers the call of a tool-use block: the next index is its.
void startToolBlock(StreamState& state, qint64 block) {
    // The pair must be taken before the counter moves on. With the counter at 0, block 1 gives
    // lastToolBlock {1, 0} and a map entry from 1 to 0, and the counter becomes 1; a call in block
    // 2 then gets index 1. Block indices also count text and thinking blocks, so they cannot serve
    // as call indices.
    state.lastToolBlock = {block, state.nextToolIndex};
    state.toolIndexByBlock.insert(block, state.nextToolIndex++);
}

// The index of the call of the tool-use block `block`; none for a block that
// started no call.
std::optional<qint64> toolIndexOf(const StreamState& state, qint64 block) {
    // A delta mostly belongs to the block started last, so this spares the hash lookup; the map
    // answers for earlier blocks.
    if (state.lastToolBlock && state.lastToolBlock->first == block) {
        return state.lastToolBlock->second;
    }
    const auto found = state.toolIndexByBlock.constFind(block);
    return found == state.toolIndexByBlock.cend() ? std::nullopt : std::optional(*found);
}

// The full reading of a block's start. Only a "tool_use" block with a whole-number index starts a
// call; text and thinking blocks yield nothing here, since their content is taken from the deltas.
std::optional<StreamEvent> blockStart(const QJsonObject& event, StreamState& state) {
    const QJsonValue block = event.value(QLatin1StringView("content_block"));
    const std::optional<qint64> blockIndex = NativeRequest::integer(event.value(QLatin1StringView("index")));
    if (!block.isObject() || block[typeKey].toString() != u"tool_use" || !blockIndex) {
        return std::nullopt;
    }
    // Read before startToolBlock() advances the counter, so that the event carries the index the
    // state records for this block.
    const qint64 toolIndex = state.nextToolIndex;
    startToolBlock(state, *blockIndex);
    return toolStart(toolIndex, NativeRequest::text(block[QLatin1StringView("id")]),
                     NativeRequest::text(block[QLatin1StringView("name")]));
}

enum class DeltaKind { text, thinking, inputJson, other };

// `name` a QString of the full reading or the Latin-1 view of the quick one's
// bytes: either way only the same ASCII spelling matches.
template<typename Name> DeltaKind deltaKind(const Name& name) {
    if (name == QLatin1StringView("text_delta")) {
        return DeltaKind::text;
    }
    if (name == QLatin1StringView("thinking_delta")) {
        return DeltaKind::thinking;
    }
    if (name == QLatin1StringView("input_json_delta")) {
        return DeltaKind::inputJson;
    }
    // Signatures of thinking and kinds yet to come carry nothing to show.
    return DeltaKind::other;
}

// The key of a delta kind's piece.
QLatin1StringView pieceKey(DeltaKind kind) {
    switch (kind) {
    case DeltaKind::text:
        return QLatin1StringView("text");
    case DeltaKind::thinking:
        return QLatin1StringView("thinking");
    case DeltaKind::inputJson:
    case DeltaKind::other:
        break;
    }
    return QLatin1StringView("partial_json");
}

// The event of a content block delta whose text, thinking or partial JSON is `piece`.
std::optional<StreamEvent> deltaEvent(DeltaKind kind, QString piece, std::optional<qint64> blockIndex,
                                      const StreamState& state) {
    // An empty piece makes no event; a piece missing from the delta arrives here as an empty
    // string from both readings.
    if (piece.isEmpty()) {
        return std::nullopt;
    }
    if (kind == DeltaKind::text) {
        return StreamEvent::text(std::move(piece));
    }
    if (kind == DeltaKind::thinking) {
        return StreamEvent::thinking(std::move(piece));
    }
    // A fragment of arguments is of use only with its call, so one without a block index, or for a
    // block that started no call, is dropped.
    if (kind != DeltaKind::inputJson || !blockIndex) {
        return std::nullopt;
    }
    const std::optional<qint64> toolIndex = toolIndexOf(state, *blockIndex);
    if (!toolIndex) {
        return std::nullopt;
    }
    // Only the first piece, from toolStart(), carries the identifier and name. Later ones hold the
    // index and the next stretch of arguments, so the index is what ties them to their call.
    return StreamEvent::toolCallPiece(ToolCallDelta{
        .index = *toolIndex,
        .function = ToolCallFunctionDelta{std::nullopt, std::move(piece)},
    });
}

std::optional<StreamEvent> blockDelta(const QJsonObject& event, const StreamState& state) {
    const QJsonValue deltaValue = event.value(QLatin1StringView("delta"));
    if (!deltaValue.isObject()) {
        return std::nullopt;
    }
    const QJsonObject delta = deltaValue.toObject();
    const DeltaKind kind = deltaKind(delta.value(typeKey).toString());
    if (kind == DeltaKind::other) {
        return std::nullopt;
    }
    return deltaEvent(kind, delta.value(pieceKey(kind)).toString(),
                      NativeRequest::integer(event.value(QLatin1StringView("index"))), state);
}

// What the quick reading keeps of a delta; the piece of every kind is decoded.
struct PlainDelta {
    // A view, not a copy: it is valid only as long as the bytes it points into, so it must be
    // compared before the payload goes away.
    QByteArrayView kind;
    QString text;
    QString thinking;
    QString partialJson;

    // Picks the field once the kind is known. The kind other also gets partialJson, but
    // deltaEvent() makes no event of it.
    QString& piece(DeltaKind of) {
        switch (of) {
        case DeltaKind::text:
            return text;
        case DeltaKind::thinking:
            return thinking;
        case DeltaKind::inputJson:
        case DeltaKind::other:
            break;
        }
        return partialJson;
    }
};

// And of a started block: its kind, and the call's identifier and name.
struct PlainBlock {
    QByteArrayView kind;
    std::optional<QString> id;
    std::optional<QString> name;
};

// One bit for each member name the quick reading acts on. Each reading function keeps its own set
// of seen bits, so "type" in an event and "type" in its delta share a bit without clashing.
struct EventKeys {
    enum : quint32 {
        kindKey = 1 << 0,
        indexKey = 1 << 1,
        deltaKey = 1 << 2,
        textKey = 1 << 3,
        partialJsonKey = 1 << 4,
        thinkingKey = 1 << 5,
        blockKey = 1 << 6,
        idKey = 1 << 7,
        nameKey = 1 << 8,
    };
};

// A usage object's input count: the uncached tokens with those written to and
// read from the cache, which the provider counts apart. No value without
// "input_tokens".
std::optional<qint64> inputTokens(const QJsonObject& usage) {
    std::optional<qint64> total = NativeRequest::tokenCount(usage.value(QLatin1StringView("input_tokens")));
    // For 10 uncached tokens, 200 written to the cache and 3000 read from it the total is 3210. An
    // absent cache count adds 0, so a usage object without caching still gives a total.
    if (total) {
        for (const char* cached : {"cache_creation_input_tokens", "cache_read_input_tokens"}) {
            *total += NativeRequest::tokenCount(usage.value(QLatin1StringView(cached))).value_or(0);
        }
    }
    return total;
}

// The counts of a message's start, whose output figure is a placeholder the
// answer's end replaces, and of its end, whose figures are the totals.
std::optional<StreamEvent> usageEvent(const QJsonValue& usageValue, bool withOutput) {
    if (!usageValue.isObject()) {
        return std::nullopt;
    }
    const QJsonObject usage = usageValue.toObject();
    TokenUsage counts{inputTokens(usage), std::nullopt};
    if (withOutput) {
        counts.outputTokens = NativeRequest::tokenCount(usage.value(QLatin1StringView("output_tokens")));
    }
    return counts.isEmpty() ? std::nullopt : std::optional(StreamEvent::usage(counts));
}

// JSON members may come in any order, so when "thinking" is read its "type" may still be ahead.
// Each piece is therefore decoded into its own field, and PlainDelta::piece() chooses afterwards.
void readPlainDelta(JsonReader& reader, PlainDelta& delta) {
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (ChunkReading::is(key, "type") && ChunkReading::firstTime(reader, seen, EventKeys::kindKey)) {
            delta.kind = reader.stringInText().value_or(QByteArrayView());
        } else if (ChunkReading::is(key, "text") &&
                   ChunkReading::firstTime(reader, seen, EventKeys::textKey)) {
            delta.text = reader.string().value_or(QString());
        } else if (ChunkReading::is(key, "thinking") &&
                   ChunkReading::firstTime(reader, seen, EventKeys::thinkingKey)) {
            delta.thinking = reader.string().value_or(QString());
        } else if (ChunkReading::is(key, "partial_json") &&
                   ChunkReading::firstTime(reader, seen, EventKeys::partialJsonKey)) {
            delta.partialJson = reader.string().value_or(QString());
        } else {
            reader.skip();
        }
    }
}

void readPlainBlock(JsonReader& reader, PlainBlock& block) {
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (ChunkReading::is(key, "type") && ChunkReading::firstTime(reader, seen, EventKeys::kindKey)) {
            // A type that is not a string is skipped and leaves the kind empty. The block then
            // starts no call, the outcome the full reading reaches through toString().
            if (reader.next() == JsonReader::Kind::string) {
                block.kind = reader.stringInText().value_or(QByteArrayView());
            } else {
                reader.skip();
            }
        } else if (ChunkReading::is(key, "id") && ChunkReading::firstTime(reader, seen, EventKeys::idKey)) {
            block.id = ChunkReading::textOrNothing(reader);
        } else if (ChunkReading::is(key, "name") &&
                   ChunkReading::firstTime(reader, seen, EventKeys::nameKey)) {
            block.name = ChunkReading::textOrNothing(reader);
        } else {
            reader.skip();
        }
    }
}

// The kinds are compared as Latin-1 literals, whose length is known at once;
// deltas, by far the most frequent, first.
QList<StreamEvent> eventsOfKind(QStringView kind, const QJsonObject& event, StreamState& state) {
    // One event can yield two results: a "message_delta" with a stop reason and usage gives done
    // first and the counts second, so a receiver must expect usage after done. Kinds not named
    // here give an empty list.
    QList<StreamEvent> events;
    const auto add = [&events](std::optional<StreamEvent> result) {
        if (result) {
            events.append(std::move(*result));
        }
    };
    if (kind == QLatin1StringView("content_block_delta")) {
        add(blockDelta(event, state));
    } else if (kind == QLatin1StringView("content_block_start")) {
        add(blockStart(event, state));
    } else if (kind == QLatin1StringView("message_start")) {
        add(usageEvent(event.value(QLatin1StringView("message"))[QLatin1StringView("usage")], false));
    } else if (kind == QLatin1StringView("message_delta")) {
        const QJsonValue stopReason =
            event.value(QLatin1StringView("delta"))[QLatin1StringView("stop_reason")];
        // A missing or null stop reason makes no done event, while the usage of the same event is
        // still reported.
        if (stopReason.isString()) {
            events.append(StreamEvent::done(finishReason(stopReason.toString())));
        }
        add(usageEvent(event.value(QLatin1StringView("usage")), true));
    }
    return events;
}

// The answer is whole at "message_stop"; an "error" event ends it with the
// status its error type stands for ("overloaded_error" is 529).
class AnthropicParser final : public StreamParser {
public:
    // The UTF-8 copy is a temporary that lives until payloadBytes() has returned, so views into it
    // hold throughout that call.
    std::expected<Step, StreamError> payload(QStringView payload, const Emit& emit) override {
        return payloadBytes(payload.toUtf8(), emit);
    }

    std::expected<Step, StreamError> payloadBytes(QByteArrayView utf8, const Emit& emit) override {
        // No value means that the quick reading declined and the full parse below must decide; an
        // empty PlainEvent means that the event was understood and has nothing to deliver.
        // Treating the two alike would lose stops and errors, which plainEvent() leaves to the
        // full parse.
        if (std::optional<PlainEvent> plain = plainEvent(utf8, state_, scratch_)) {
            completion_.payloadSeen();
            // The quick reading gets the state as const, so a declined payload leaves no trace in
            // it; the state changes only here, once the reading stands. Without this step the next
            // tool block would get the same call index, and the argument pieces of this one would
            // be dropped.
            advance(state_, *plain);
            if (plain->event) {
                emit(std::move(*plain->event));
            }
            return Step::readMore;
        }
        const std::optional<QJsonObject> object = NativeRequest::payloadObject(utf8);
        // A payload that yields no object is passed over: it neither ends the stream nor counts as
        // seen.
        if (!object) {
            return Step::readMore;
        }
        completion_.payloadSeen();
        const QString kind = object->value(typeKey).toString();
        if (kind == QLatin1StringView("error")) {
            return std::unexpected(NativeRequest::inStreamError(
                object->value(QStringLiteral("error")).toObject(), {QLatin1StringView("type")}));
        }
        if (kind == QLatin1StringView("message_stop")) {
            // Noted before stopping, because finish() takes its verdict from completion_ alone.
            completion_.endMarkerSeen();
            return Step::stop;
        }
        for (StreamEvent& result : eventsOfKind(kind, *object, state_)) {
            emit(std::move(result));
        }
        return Step::readMore;
    }

    std::optional<StreamError> finish() override { return completion_.verdict(); }

private:
    StreamState state_;
    StreamCompletion completion_;
    QByteArray scratch_;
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
    // An absent or empty list adds neither "tools" nor "tool_choice". Entries that tool() cannot
    // convert are left out rather than failing the request.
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

// Flattens a function entry: name and description move to the top level and the schema goes under
// "input_schema". An entry in which NativeTurns::namedFunction() finds no function gives no value.
std::optional<QJsonObject> tool(const QJsonObject& tool) {
    const std::optional<QJsonObject> function = NativeTurns::namedFunction(tool);
    if (!function) {
        return std::nullopt;
    }
    return QJsonObject{
        {QStringLiteral("name"), function->value(QStringLiteral("name"))},
        {QStringLiteral("description"), NativeTurns::description(*function)},
        {QStringLiteral("input_schema"), ToolSchema::anthropicInputSchema(*function)},
    };
}

// Collects the members first and decides after the loop, since "type" may come last. A started
// call is returned with its block index, which the caller must pass to advance() before the next
// payload is read; otherwise that call's deltas find no index.
std::optional<PlainEvent> plainEvent(QByteArrayView utf8, const StreamState& state, QByteArray& scratch) {
    JsonReader reader(utf8, &scratch);
    QByteArrayView kind;
    std::optional<qint64> blockIndex;
    PlainDelta delta;
    PlainBlock block;
    quint32 seen = 0;
    QByteArrayView key;
    reader.enterObject();
    while (reader.nextMember(key)) {
        if (ChunkReading::is(key, "type") && ChunkReading::firstTime(reader, seen, EventKeys::kindKey)) {
            kind = reader.stringInText().value_or(QByteArrayView());
        } else if (ChunkReading::is(key, "index") &&
                   ChunkReading::firstTime(reader, seen, EventKeys::indexKey)) {
            blockIndex = ChunkReading::integerOrNothing(reader);
        } else if (ChunkReading::is(key, "delta") &&
                   ChunkReading::firstTime(reader, seen, EventKeys::deltaKey)) {
            // A delta that is not an object makes this reading give up, whereas such a content
            // block is skipped, which leaves its kind empty and so starts no call.
            if (reader.next() != JsonReader::Kind::object) {
                ChunkReading::giveUp(reader);
            }
            readPlainDelta(reader, delta);
        } else if (ChunkReading::is(key, "content_block") &&
                   ChunkReading::firstTime(reader, seen, EventKeys::blockKey)) {
            if (reader.next() == JsonReader::Kind::object) {
                readPlainBlock(reader, block);
            } else {
                reader.skip();
            }
        } else {
            reader.skip();
        }
    }
    // What was collected counts only when the reader got to the end of the payload and a "type"
    // was met; otherwise it is all dropped and the full parse starts afresh.
    if (!reader.atEnd() || (seen & EventKeys::kindKey) == 0) {
        return std::nullopt;
    }
    const QLatin1StringView name(kind.data(), kind.size());
    if (name == QLatin1StringView("content_block_delta")) {
        const DeltaKind deltaKindRead = deltaKind(QLatin1StringView(delta.kind.data(), delta.kind.size()));
        return PlainEvent{
            deltaEvent(deltaKindRead, std::move(delta.piece(deltaKindRead)), blockIndex, state)};
    }
    if (name == QLatin1StringView("content_block_start")) {
        if (QLatin1StringView(block.kind.data(), block.kind.size()) != QLatin1StringView("tool_use") ||
            !blockIndex) {
            return PlainEvent{};
        }
        // The index is the counter's present value, and advance() assigns the same one to this
        // block as long as no other start is recorded in between.
        return PlainEvent{toolStart(state.nextToolIndex, std::move(block.id), std::move(block.name)),
                          blockIndex};
    }
    // These kinds end the stream or carry a stop reason or token counts, none of which is
    // collected above, so they are left to the full parse.
    if (name == QLatin1StringView("error") || name == QLatin1StringView("message_stop") ||
        name == QLatin1StringView("message_start") || name == QLatin1StringView("message_delta")) {
        return std::nullopt;
    }
    // Kinds not named above, such as "content_block_stop", have nothing to deliver; an empty event
    // spares them the full parse.
    return PlainEvent{};
}

void advance(StreamState& state, const PlainEvent& plain) {
    if (plain.toolBlock) {
        startToolBlock(state, *plain.toolBlock);
    }
}

// Updates the state itself when a tool block starts, so advance() must not be called for the same
// event.
QList<StreamEvent> events(const QJsonObject& event, StreamState& state) {
    return eventsOfKind(event.value(typeKey).toString(), event, state);
}

// Reasons without a case of their own pass through in lower case, so "max_tokens" stays
// "max_tokens".
QString finishReason(const QString& stopReason) {
    if (stopReason == u"tool_use") {
        return QStringLiteral("tool_calls");
    }
    if (stopReason == u"end_turn" || stopReason == u"stop_sequence") {
        return QStringLiteral("stop");
    }
    return stopReason.toLower();
}

// A parser keeps the call numbering and completion of one answer, so each stream needs a new one.
std::unique_ptr<StreamParser> makeParser() {
    return std::make_unique<AnthropicParser>();
}

EventStream stream(const QList<Message>& messages, const QString& modelID, qint64 maxTokens,
                   const std::optional<QJsonArray>& tools, const QString& baseURL, const QString& apiKey,
                   qint64 answerLimit) {
    // A missing key and an address that forms no request are both handed back as a stream carrying
    // the error, so the caller has one way to learn of failures. The key is checked before a
    // request is built.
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
    return StreamedRequest::start(std::move(*request), payload, makeParser(), {.answerLimit = answerLimit});
}

} // namespace tolva::AnthropicMessages
