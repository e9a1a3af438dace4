#include "providers/anthropic_messages.h"
#include "providers/stream_collector.h"
#include "support/loopback_http_server.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <ostream>

namespace tolva {

namespace {

using Role = Message::Role;

using test::json;

QJsonArray jsonArray(const char* text) {
    return json(text).toArray();
}

using test::message;

QJsonObject bodyOf(const QList<Message>& messages, const std::optional<QJsonArray>& tools = {}) {
    return AnthropicMessages::body(messages, QStringLiteral("claude-x"), 4096, true, tools);
}

TEST(AnthropicMessagesTest, SystemTextsAreJoinedAndLeftOutOfTheMessages) {
    const QJsonObject body = bodyOf(
        {message(Role::system, "Be brief."), message(Role::user, "Hi"), message(Role::system, "Use tools.")});
    EXPECT_EQ(QJsonValue(body), json(R"({"model": "claude-x", "max_tokens": 4096, "stream": true,
        "system": "Be brief.\n\nUse tools.",
        "messages": [{"role": "user", "content": [{"type": "text", "text": "Hi"}]}]})"));

    EXPECT_FALSE(bodyOf({message(Role::system, ""), message(Role::system, ""), message(Role::user, "x")})
                     .contains("system"));
}

TEST(AnthropicMessagesTest, ToolResultsAreGroupedIntoOneUserMessageAfterTheCalls) {
    const QList<ToolCall> calls{{"toolu_1", "read_file", R"({"path":"a.txt"})"},
                                {"toolu_2", "list", "not json"},
                                {"toolu_3", "grep", "[1, 2]"}};
    const QJsonObject body = bodyOf({
        message(Role::user, "Look"),
        message(Role::assistant, "", {}, calls),
        message(Role::tool, "contents of a", "toolu_1"),
        message(Role::system, "A note between results."),
        message(Role::tool, "no id"),
        message(Role::assistant, ""), // no text, no calls: nothing to send
        message(Role::tool, "late"),
    });
    EXPECT_EQ(body["messages"], json(R"([
        {"role": "user", "content": [{"type": "text", "text": "Look"}]},
        {"role": "assistant", "content": [
            {"type": "tool_use", "id": "toolu_1", "name": "read_file", "input": {"path": "a.txt"}},
            {"type": "tool_use", "id": "toolu_2", "name": "list", "input": {}},
            {"type": "tool_use", "id": "toolu_3", "name": "grep", "input": {}}]},
        {"role": "user", "content": [
            {"type": "tool_result", "tool_use_id": "toolu_1", "content": "contents of a"},
            {"type": "tool_result", "tool_use_id": "", "content": "no id"}]},
        {"role": "user", "content": [{"type": "tool_result", "tool_use_id": "", "content": "late"}]}
    ])"));
    EXPECT_EQ(body["system"], "A note between results.");
}

TEST(AnthropicMessagesTest, EmptyUserTextIsSentAndAssistantTextPrecedesItsCalls) {
    const QJsonObject body = bodyOf({message(Role::user, ""), message(Role::assistant, "Reading.", {},
                                                                      QList<ToolCall>{{"t", "read", "{}"}})});
    EXPECT_EQ(body["messages"], json(R"([
        {"role": "user", "content": [{"type": "text", "text": ""}]},
        {"role": "assistant", "content": [{"type": "text", "text": "Reading."},
                                          {"type": "tool_use", "id": "t", "name": "read", "input": {}}]}])"));
}

TEST(AnthropicMessagesTest, ToolsAreConvertedAndOfferedWithAutomaticChoice) {
    const QJsonArray tools = jsonArray(R"([
        {"type": "function", "function": {"name": "read_file", "description": "Reads",
            "parameters": {"type": "object", "properties": {"path": {"type": "string"}}}}},
        {"name": "flat", "description": 7},
        {"type": "function", "function": {"name": ""}},
        {"type": "function"},
        "not a tool"])");
    const QJsonObject body = bodyOf({message(Role::user, "x")}, tools);
    EXPECT_EQ(body["tools"], json(R"([
        {"name": "read_file", "description": "Reads",
         "input_schema": {"type": "object", "properties": {"path": {"type": "string"}}}},
        {"name": "flat", "description": "", "input_schema": {"type": "object"}}])"));
    EXPECT_EQ(body["tool_choice"], json(R"({"type": "auto"})"));
}

TEST(AnthropicMessagesTest, ToolChoiceFollowsTheCallersListNotTheSurvivors) {
    const QJsonObject none = bodyOf({message(Role::user, "x")}, jsonArray(R"([{"function": {"name": ""}}])"));
    EXPECT_EQ(none["tools"], QJsonArray());
    EXPECT_EQ(none["tool_choice"], json(R"({"type": "auto"})"));

    for (const std::optional<QJsonArray>& tools :
         {std::optional<QJsonArray>(), std::optional(QJsonArray())}) {
        const QJsonObject body = bodyOf({message(Role::user, "x")}, tools);
        EXPECT_FALSE(body.contains("tools"));
        EXPECT_FALSE(body.contains("tool_choice"));
    }
}

// The one event an Anthropic event maps to, or none.
std::optional<StreamEvent> mapped(const char* event, AnthropicMessages::StreamState& state) {
    const QList<StreamEvent> events = AnthropicMessages::events(json(event).toObject(), state);
    EXPECT_LE(events.size(), 1) << event;
    return events.isEmpty() ? std::nullopt : std::optional(events.first());
}

TEST(AnthropicMessagesTest, ToolBlocksAreNumberedInTheOrderTheyStart) {
    AnthropicMessages::StreamState state;
    EXPECT_EQ(
        mapped(
            R"({"type": "content_block_start", "index": 0, "content_block": {"type": "text", "text": ""}})",
            state),
        std::nullopt);
    EXPECT_EQ(mapped(R"({"type": "content_block_start", "index": 1,
                         "content_block": {"type": "tool_use", "id": "toolu_A", "name": "read", "input": {}}})",
                     state),
              StreamEvent::toolCallDelta(
                  {ToolCallDelta{0, "toolu_A", "function", ToolCallFunctionDelta{"read", ""}}}));
    EXPECT_EQ(mapped(R"({"type": "content_block_delta", "index": 1,
                         "delta": {"type": "input_json_delta", "partial_json": "{\"p\":"}})",
                     state),
              StreamEvent::toolCallDelta({ToolCallDelta{0, {}, {}, ToolCallFunctionDelta{{}, "{\"p\":"}}}));
    EXPECT_EQ(mapped(R"({"type": "content_block_start", "index": 2, "content_block": {"type": "tool_use"}})",
                     state),
              StreamEvent::toolCallDelta({ToolCallDelta{1, {}, "function", ToolCallFunctionDelta{{}, ""}}}));
    // A piece of the earlier block after the later one started keeps its call.
    for (const auto& [block, call] : {std::pair{1, 0}, std::pair{2, 1}, std::pair{1, 0}}) {
        EXPECT_EQ(mapped(QStringLiteral(R"({"type": "content_block_delta", "index": %1,
                                            "delta": {"type": "input_json_delta", "partial_json": "{}"}})")
                             .arg(block)
                             .toUtf8()
                             .constData(),
                         state),
                  StreamEvent::toolCallDelta({ToolCallDelta{call, {}, {}, ToolCallFunctionDelta{{}, "{}"}}}))
            << block;
    }

    for (
        const char* nothing : {
            R"({"type": "content_block_delta", "index": 1, "delta": {"type": "input_json_delta", "partial_json": ""}})",
            R"({"type": "content_block_delta", "index": 7, "delta": {"type": "input_json_delta", "partial_json": "{}"}})",
            R"({"type": "content_block_delta", "delta": {"type": "input_json_delta", "partial_json": "{}"}})",
            R"({"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": ""}})",
            R"({"type": "content_block_delta", "index": 0, "delta": {"type": "thinking_delta", "thinking": ""}})",
            R"({"type": "content_block_delta", "index": 0, "delta": {"type": "signature_delta", "signature": "s"}})",
            R"({"type": "content_block_start", "index": 1.5, "content_block": {"type": "tool_use"}})",
            R"({"type": "message_delta", "delta": {"stop_reason": null}})",
            R"({"type": "message_start", "message": {"id": "msg"}})",
            R"({"type": "message_start", "message": {"usage": {"output_tokens": 1}}})",
            R"({"type": "ping"})",
        }) {
        EXPECT_EQ(mapped(nothing, state), std::nullopt) << nothing;
    }
    EXPECT_EQ(state.nextToolIndex, 2);
    EXPECT_EQ(
        mapped(
            R"({"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": "Hé"}})",
            state),
        StreamEvent::text("Hé"));
    EXPECT_EQ(
        mapped(
            R"({"type": "content_block_delta", "index": 0, "delta": {"type": "thinking_delta", "thinking": "Hm"}})",
            state),
        StreamEvent::thinking("Hm"));
}

TEST(AnthropicMessagesTest, UsageComesFromTheMessageStartAndItsEnd) {
    AnthropicMessages::StreamState state;
    // The start's output count is a placeholder; its input counts the cache too.
    EXPECT_EQ(mapped(R"({"type": "message_start", "message": {"usage": {"input_tokens": 25,
                         "cache_creation_input_tokens": 100, "cache_read_input_tokens": 3, "output_tokens": 1}}})",
                     state),
              StreamEvent::usage(TokenUsage{128, std::nullopt}));
    EXPECT_EQ(
        AnthropicMessages::events(json(R"({"type": "message_delta", "delta": {"stop_reason": "tool_use"},
                                                 "usage": {"output_tokens": 42}})")
                                      .toObject(),
                                  state),
        (QList<StreamEvent>{StreamEvent::done("tool_calls"),
                            StreamEvent::usage(TokenUsage{std::nullopt, 42})}));
    EXPECT_EQ(
        mapped(R"({"type": "message_delta", "delta": {}, "usage": {"input_tokens": 7, "output_tokens": 9}})",
               state),
        StreamEvent::usage(TokenUsage{7, 9}));
    EXPECT_EQ(mapped(R"({"type": "message_delta", "delta": {}, "usage": {"output_tokens": -1}})", state),
              std::nullopt);
}

TEST(AnthropicMessagesTest, StopReasonsUseTheChatCompletionsWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"tool_use", "tool_calls"},   {"end_turn", "stop"},   {"stop_sequence", "stop"},
        {"max_tokens", "max_tokens"}, {"Refusal", "refusal"},
    };
    for (const auto& [stopReason, finishReason] : cases) {
        AnthropicMessages::StreamState state;
        const QJsonObject event{{"type", "message_delta"},
                                {"delta", QJsonObject{{"stop_reason", stopReason}}}};
        EXPECT_EQ(AnthropicMessages::events(event, state),
                  QList<StreamEvent>{StreamEvent::done(finishReason)})
            << stopReason;
    }
}

struct ParsedPayloads {
    QList<StreamEvent> events;
    std::optional<StreamError> error;
    int payloadsRead = 0;
};

ParsedPayloads parse(const QStringList& payloads) {
    const std::unique_ptr<StreamParser> parser = AnthropicMessages::makeParser();
    ParsedPayloads result;
    for (const QString& payload : payloads) {
        ++result.payloadsRead;
        const auto step =
            parser->payload(payload, [&](StreamEvent event) { result.events.append(std::move(event)); });
        if (!step) {
            result.error = step.error();
            return result;
        }
        if (*step == StreamParser::Step::stop) {
            break;
        }
    }
    result.error = parser->finish();
    return result;
}

TEST(AnthropicMessagesTest, AnErrorEventFailsTheStreamAfterTheEventsBeforeIt) {
    const ParsedPayloads parsed = parse({
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Part"}})",
        "not json",
        "[1]",
        R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"never"}})",
    });
    EXPECT_EQ(parsed.events, QList<StreamEvent>{StreamEvent::text("Part")});
    ASSERT_TRUE(parsed.error);
    // The error type stands for the status the same failure has over HTTP.
    EXPECT_EQ(*parsed.error, StreamError(ServiceError::apiError(529, "Overloaded")));

    // Every documented error type gives the status it has over HTTP.
    const std::pair<const char*, int> statuses[] = {
        {"invalid_request_error", 400},
        {"authentication_error", 401},
        {"permission_error", 403},
        {"not_found_error", 404},
        {"request_too_large", 413},
        {"rate_limit_error", 429},
        {"api_error", 500},
        {"overloaded_error", 529},
    };
    for (const auto& [type, status] : statuses) {
        const QString payload =
            QStringLiteral(R"({"type":"error","error":{"type":"%1","message":"Said"}})").arg(type);
        EXPECT_EQ(parse({payload}).error, StreamError(ServiceError::apiError(status, "Said"))) << type;
    }
    EXPECT_EQ(parse({R"({"type":"error","error":{}})"}).error, StreamError(ServiceError::apiError(500)));
}

TEST(AnthropicMessagesTest, MessageStopEndsTheReading) {
    const ParsedPayloads parsed = parse({
        R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})",
        R"({"type":"message_stop"})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"after"}})",
    });
    EXPECT_EQ(parsed.events, QList<StreamEvent>{StreamEvent::done("stop")});
    EXPECT_EQ(parsed.payloadsRead, 2);
    EXPECT_EQ(parsed.error, std::nullopt);
}

TEST(AnthropicMessagesStreamTest, SendsTheRequestToTheTrimmedAddressAndReadsTheAnswer) {
    test::LoopbackHttpServer server;
    server.enqueue(
        "POST", "/v1/messages",
        test::ScriptedResponse::sse(QList<QByteArray>{
            "event: content_block_delta\ndata: "
            R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hello"}})",
            "event: message_delta\ndata: "
            R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})",
            "event: message_stop\ndata: {\"type\":\"message_stop\"}",
        }));
    const QString base = "  " + server.url("/v1/").toString() + "/ \n";
    const QJsonArray tools = jsonArray(R"([{"type":"function","function":{"name":"read"}}])");
    const QList<Message> messages{message(Role::system, "Sys"), message(Role::user, "Hi")};

    const test::CollectedStream drained =
        test::collect(AnthropicMessages::stream(messages, "claude-x", 1000, tools, base, "sk-ant-1"));

    EXPECT_EQ(drained.events, (QList<StreamEvent>{StreamEvent::text("Hello"), StreamEvent::done("stop")}));
    EXPECT_EQ(drained.error, std::nullopt);
    const std::optional<test::RecordedRequest> request = server.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->target, "/v1/messages");
    EXPECT_EQ(request->header("x-api-key"), "sk-ant-1");
    EXPECT_EQ(request->header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request->header("content-type"), "application/json");
    EXPECT_FALSE(request->hasHeader("authorization"));
    EXPECT_EQ(QJsonDocument::fromJson(request->body).object(),
              AnthropicMessages::body(messages, "claude-x", 1000, true, tools));
}

TEST(AnthropicMessagesStreamTest, NoKeyOrABadAddressFailBeforeSending) {
    test::LoopbackHttpServer server;
    const QString base = server.url("/v1").toString();
    const std::pair<QString, QString> cases[] = {
        {base, ""},
        {"not a url", "key"},
        {"ftp://127.0.0.1/v1", "key"},
        {"http:///v1", "key"},
        {base, "key\r\nX-Injected: 1"},
    };
    for (const auto& [address, key] : cases) {
        const test::CollectedStream drained = test::collect(
            AnthropicMessages::stream({message(Role::user, "x")}, "claude-x", 10, {}, address, key));
        EXPECT_TRUE(drained.events.isEmpty());
        const StreamError expected = key.isEmpty() ? StreamError(ServiceError::missingAPIKey())
                                                   : StreamError(URLError{URLError::Code::badURL, {}});
        EXPECT_EQ(drained.error, expected) << address.toStdString();
    }
    EXPECT_FALSE(server.waitForRequests(1, 50));
}

} // namespace
} // namespace tolva
