#pragma once

// The stream parsers' quick readings held against their full readings, one
// payload at a time: whatever a quick reading takes must come out as the full
// reading of the same bytes makes it. Free of GoogleTest, so the tests and the
// fuzz target share one comparison.

#include "providers/anthropic_messages.h"
#include "providers/gemini_content.h"
#include "providers/native_request.h"
#include "providers/openai_stream_parser.h"
#include "support/stream_event_description.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <string>

namespace tolva::test {

inline std::string describe(const OpenAIStreamParser::Chunk& chunk) {
    std::string usage = "none";
    if (chunk.usage) {
        usage = describe(chunk.usage->inputTokens) + "/" + describe(chunk.usage->outputTokens);
    }
    return "text(" + describe(chunk.text) + ") thinking(" + describe(chunk.thinking) + ") calls" +
           describe(chunk.toolCalls) + " finish(" + describe(chunk.finishReason) + ") usage(" + usage + ")";
}

inline bool sameState(const AnthropicMessages::StreamState& a, const AnthropicMessages::StreamState& b) {
    return a.toolIndexByBlock == b.toolIndexByBlock && a.nextToolIndex == b.nextToolIndex;
}

inline bool sameState(const GeminiContent::StreamState& a, const GeminiContent::StreamState& b) {
    return a.callCounter == b.callCounter && a.sawFunctionCall == b.sawFunctionCall &&
           a.sawFinishReason == b.sawFinishReason && a.usage == b.usage;
}

// What one comparison found: whether the quick reading took the payload, and
// what went wrong, if anything (empty when nothing did).
struct QuickReadingCheck {
    bool taken = false;
    std::string fault;
};

inline QuickReadingCheck checkChatChunk(QByteArrayView payload, QByteArray& scratch) {
    const std::optional<OpenAIStreamParser::Chunk> quick = OpenAIStreamParser::parsePlain(payload, scratch);
    if (!quick) {
        return {};
    }
    const std::optional<QJsonObject> object = NativeRequest::payloadObject(payload);
    if (!object) {
        return {true, "taken quickly, but the full reading finds no object"};
    }
    const OpenAIStreamParser::ParsedPayload full = OpenAIStreamParser::parse(*object);
    const auto* chunk = std::get_if<OpenAIStreamParser::Chunk>(&full);
    if (chunk == nullptr) {
        return {true, "taken quickly, but the full reading makes no chunk"};
    }
    if (*quick != *chunk) {
        return {true, "quickly " + describe(*quick) + ", fully " + describe(*chunk)};
    }
    return {true, {}};
}

inline QuickReadingCheck checkAnthropicEvent(QByteArrayView payload,
                                             const AnthropicMessages::StreamState& state,
                                             QByteArray& scratch) {
    const std::optional<AnthropicMessages::PlainEvent> quick =
        AnthropicMessages::plainEvent(payload, state, scratch);
    if (!quick) {
        return {};
    }
    const std::optional<QJsonObject> object = NativeRequest::payloadObject(payload);
    if (!object) {
        return {true, "taken quickly, but the full reading finds no object"};
    }
    const QString kind = object->value(QLatin1StringView("type")).toString();
    if (kind == u"error" || kind == u"message_stop") {
        return {true, "taken quickly, but the full reading ends the stream with " + kind.toStdString()};
    }
    AnthropicMessages::StreamState fullState = state;
    const QList<StreamEvent> full = AnthropicMessages::events(*object, fullState);
    const QList<StreamEvent> quickEvents =
        quick->event ? QList<StreamEvent>{*quick->event} : QList<StreamEvent>{};
    if (quickEvents != full) {
        return {true, "quickly " + describe(quickEvents) + ", fully " + describe(full)};
    }
    AnthropicMessages::StreamState quickState = state;
    AnthropicMessages::advance(quickState, *quick);
    if (!sameState(fullState, quickState)) {
        return {true, "the quick and the full reading leave different states"};
    }
    return {true, {}};
}

// The events with each Gemini call identifier cut before its random part
// ("gemini_call_<index>_"), which no two readings share.
inline QList<StreamEvent> withoutCallSuffixes(QList<StreamEvent> events) {
    for (StreamEvent& event : events) {
        const auto* calls = event.asToolCallDeltas();
        if (calls == nullptr) {
            continue;
        }
        QList<ToolCallDelta> deltas = calls->deltas;
        for (ToolCallDelta& delta : deltas) {
            if (delta.id && delta.id->startsWith(u"gemini_call_")) {
                delta.id->truncate(delta.id->lastIndexOf(u'_') + 1);
            }
        }
        event = StreamEvent::toolCallDelta(std::move(deltas));
    }
    return events;
}

// `before` is the state the chunk is read in; the quick reading must leave it
// untouched when it gives up, and as the full reading leaves it when not.
inline QuickReadingCheck checkGeminiChunk(QByteArrayView payload, const GeminiContent::StreamState& before,
                                          QByteArray& scratch) {
    GeminiContent::StreamState quickState = before;
    const std::optional<QList<StreamEvent>> quick = GeminiContent::plainChunk(payload, quickState, scratch);
    if (!quick) {
        if (!sameState(quickState, before)) {
            return {false, "the state changed without a quick reading"};
        }
        return {};
    }
    const std::optional<QJsonObject> object = NativeRequest::payloadObject(payload);
    if (!object) {
        return {true, "taken quickly, but the full reading finds no object"};
    }
    if (object->value(QLatin1StringView("error")).isObject()) {
        return {true, "taken quickly, but the full reading finds an error"};
    }
    GeminiContent::StreamState fullState = before;
    const QList<StreamEvent> full = GeminiContent::chunk(*object, fullState);
    if (withoutCallSuffixes(*quick) != withoutCallSuffixes(full)) {
        return {true, "quickly " + describe(*quick) + ", fully " + describe(full)};
    }
    if (!sameState(quickState, fullState)) {
        return {true, "the quick and the full reading leave different states"};
    }
    return {true, {}};
}

// An answer whose blocks 1 and 2 are tool calls, so deltas of both kinds and
// of unknown blocks all count.
inline AnthropicMessages::StreamState anthropicStateWithTools() {
    AnthropicMessages::StreamState state;
    state.toolIndexByBlock = {{1, 0}, {2, 1}};
    state.nextToolIndex = 2;
    return state;
}

// The states a chunk may come in: fresh, after a function call, and with
// counts already reported.
inline QList<GeminiContent::StreamState> geminiStartStates() {
    GeminiContent::StreamState afterCall;
    afterCall.callCounter = 1;
    afterCall.sawFunctionCall = true;
    GeminiContent::StreamState counted;
    counted.usage = TokenUsage{2095, 3};
    return {GeminiContent::StreamState{}, afterCall, counted};
}

} // namespace tolva::test
