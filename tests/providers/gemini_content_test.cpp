#include "providers/gemini_content.h"
#include "providers/stream_collector.h"
#include "support/loopback_http_server.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <ostream>

namespace tolva {

namespace {

using Role = Message::Role;

using test::json;

using test::message;

TEST(GeminiContentTest, SystemTextsBecomeTheInstructionAndTheLimitTheGenerationConfig) {
    const QJsonObject body = GeminiContent::body(
        {message(Role::system, "Be brief."), message(Role::system, "Be kind."), message(Role::user, "Hi")},
        2048, {});
    EXPECT_EQ(QJsonValue(body), json(R"({
        "contents": [{"role": "user", "parts": [{"text": "Hi"}]}],
        "generationConfig": {"maxOutputTokens": 2048},
        "systemInstruction": {"parts": [{"text": "Be brief.\n\nBe kind."}]}})"));
}

TEST(GeminiContentTest, FunctionResponsesAreNamedAfterTheCallTheyAnswer) {
    const QJsonObject body = GeminiContent::body(
        {
            message(Role::user, ""),
            message(Role::assistant, "Let me look.", {},
                    QList<ToolCall>{{"c1", "read_file", R"({"path":"a"})"}, {"c2", "list", "[1]"}}),
            message(Role::tool, "A", "c1"),
            message(Role::tool, "B", "c2"),
            message(Role::tool, "C", "c9"),
            message(Role::tool, "D"),
            message(Role::assistant, ""),
            message(Role::user, "Thanks"),
        },
        100, {});
    EXPECT_EQ(body["contents"], json(R"([
        {"role": "user", "parts": [{"text": ""}]},
        {"role": "model", "parts": [
            {"text": "Let me look."},
            {"functionCall": {"name": "read_file", "args": {"path": "a"}}},
            {"functionCall": {"name": "list", "args": {}}}]},
        {"role": "user", "parts": [
            {"functionResponse": {"name": "read_file", "response": {"result": "A"}}},
            {"functionResponse": {"name": "list", "response": {"result": "B"}}},
            {"functionResponse": {"name": "unknown", "response": {"result": "C"}}},
            {"functionResponse": {"name": "unknown", "response": {"result": "D"}}}]},
        {"role": "user", "parts": [{"text": "Thanks"}]}])"));
    EXPECT_FALSE(body.contains("systemInstruction"));
}

TEST(GeminiContentTest, ToolsBecomeDeclarationsOnlyWhenOneHasAName) {
    const QJsonArray tools = json(R"([
        {"type": "function", "function": {"name": "read_file", "description": "Reads",
            "parameters": {"type": "object", "additionalProperties": false, "required": ["path"],
                "properties": {"path": {"type": "string", "description": "Where", "format": "uri", "minLength": 1}}}}},
        {"name": "bare"},
        {"type": "function", "function": {"description": "no name"}}])")
                                 .toArray();
    EXPECT_EQ(GeminiContent::body({}, 1, tools)["tools"], json(R"([{"functionDeclarations": [
        {"name": "read_file", "description": "Reads",
         "parameters": {"type": "object", "required": ["path"],
             "properties": {"path": {"type": "string", "description": "Where"}}}},
        {"name": "bare", "description": ""}]}])"));

    const QJsonArray nameless = json(R"([{"function": {"name": ""}}, {"description": "x"}])").toArray();
    for (const std::optional<QJsonArray>& none :
         {std::optional<QJsonArray>(), std::optional(QJsonArray()), std::optional(nameless)}) {
        EXPECT_FALSE(GeminiContent::body({}, 1, none).contains("tools"));
    }
}

TEST(GeminiContentTest, SchemaCleaningKeepsParameterNamesThatLookLikeKeywords) {
    const QJsonObject schema = json(R"({
        "$schema": "http://json-schema.org/draft-07/schema#", "type": "object",
        "properties": {
            "pattern": {"type": "string", "pattern": "^a", "default": "a", "examples": ["a"]},
            "format": {"type": "integer", "minimum": 0, "maximum": 9, "exclusiveMinimum": 0, "exclusiveMaximum": 9},
            "tags": {"type": "array", "minItems": 1, "maxItems": 3, "items": {"type": "string", "maxLength": 4}},
            "choice": {"anyOf": [{"type": "string", "format": "date"}, {"type": "null"}], "enum": ["a", "b"]}
        },
        "required": ["pattern"]})")
                                   .toObject();
    EXPECT_EQ(QJsonValue(GeminiContent::sanitizeSchema(schema)), json(R"({
        "type": "object",
        "properties": {
            "pattern": {"type": "string"},
            "format": {"type": "integer"},
            "tags": {"type": "array", "items": {"type": "string"}},
            "choice": {"anyOf": [{"type": "string"}, {"type": "null"}], "enum": ["a", "b"]}
        },
        "required": ["pattern"]})"));
}

QList<StreamEvent> mappedChunk(const char* chunk, GeminiContent::StreamState& state) {
    return GeminiContent::chunk(json(chunk).toObject(), state);
}

// The identifier is fresh for every call: check its form, then compare the rest.
void expectCall(const StreamEvent& event, qint64 index, const QString& name, const QString& arguments) {
    const auto* deltas = event.asToolCallDeltas();
    ASSERT_TRUE(deltas);
    ASSERT_EQ(deltas->deltas.size(), 1);
    ToolCallDelta delta = deltas->deltas.first();
    const QRegularExpression form(QStringLiteral("^gemini_call_%1_[0-9A-F]{8}$").arg(index));
    EXPECT_TRUE(form.match(delta.id.value_or(QString())).hasMatch())
        << delta.id.value_or("none").toStdString();
    delta.id.reset();
    EXPECT_EQ(delta, (ToolCallDelta{index, {}, "function", ToolCallFunctionDelta{name, arguments}}));
}

TEST(GeminiContentTest, EachFunctionCallIsOneCompletePieceAndStopThenMeansToolCalls) {
    GeminiContent::StreamState state;
    const QList<StreamEvent> first = mappedChunk(R"({"candidates": [{"content": {"role": "model", "parts": [
        {"text": "Checking", "functionCall": {"name": "read_file", "args": {"path": "a", "n": 2}}},
        {"functionCall": {"name": ""}},
        {"functionCall": {"args": {}}},
        {"inlineData": {"mimeType": "image/png", "data": ""}}]}}]})",
                                            state);
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0], StreamEvent::text("Checking"));
    expectCall(first[1], 0, "read_file", R"({"n":2,"path":"a"})");
    expectCall(first[2], 1, "", "{}");
    EXPECT_NE(first[1].asToolCallDeltas()->deltas[0].id, first[2].asToolCallDeltas()->deltas[0].id);

    EXPECT_EQ(
        mappedChunk(R"({"candidates": [{"content": {"parts": [{"text": ""}]}, "finishReason": "STOP"}]})",
                    state),
        QList<StreamEvent>{StreamEvent::done("tool_calls")});

    GeminiContent::StreamState fresh;
    const QList<StreamEvent> next = mappedChunk(R"({"candidates": [{"content": {"parts": [
        {"functionCall": {"name": "list", "args": "not an object"}}]}, "finishReason": "STOP"}]})",
                                           fresh);
    ASSERT_EQ(next.size(), 2);
    expectCall(next[0], 0, "list", "{}");
    EXPECT_EQ(next[1], StreamEvent::done("tool_calls"));
}

TEST(GeminiContentTest, ThoughtPartsAreThinkingAndEachCallKeepsItsOwnSignature) {
    GeminiContent::StreamState state;
    QList<StreamEvent> events = mappedChunk(R"({"candidates": [{"content": {"parts": [
            {"text": "Plan: read it.", "thought": true},
            {"text": " Then answer.", "thought": true, "thoughtSignature": "on a thought"},
            {"text": "Reading."},
            {"functionCall": {"name": "read_file", "args": {}}, "thoughtSignature": "Cv4BAY+/x9=="},
            {"functionCall": {"name": "list", "args": {}}}]}}]})",
                                            state);
    events += mappedChunk(R"({"candidates": [{"content": {"parts": [{"text": "More thought", "thought": true}]},
            "finishReason": "STOP"}]})",
                     state);
    ASSERT_EQ(events.size(), 8);
    EXPECT_EQ(events[0], StreamEvent::text("<thinking>Plan: read it."));
    EXPECT_EQ(events[1], StreamEvent::text(" Then answer."));
    EXPECT_EQ(events[2], StreamEvent::text("</thinking>Reading."));
    EXPECT_EQ(events[3].asToolCallDeltas()->deltas[0].thoughtSignature, "Cv4BAY+/x9==");
    EXPECT_EQ(events[4].asToolCallDeltas()->deltas[0].thoughtSignature, std::nullopt);
    // A block still open when the answer ends is closed before the finish reason.
    EXPECT_EQ(events[5], StreamEvent::text("<thinking>More thought"));
    EXPECT_EQ(events[6], StreamEvent::text("</thinking>"));
    EXPECT_EQ(events[7], StreamEvent::done("tool_calls"));

    GeminiContent::StreamState direct;
    const QList<StreamEvent> call = mappedChunk(R"({"candidates": [{"content": {"parts": [
        {"text": "Hmm", "thought": true}, {"functionCall": {"name": "ls"}}]}}]})",
                                           direct);
    ASSERT_EQ(call.size(), 3);
    EXPECT_EQ(call[1], StreamEvent::text("</thinking>"));
}

TEST(GeminiContentTest, FinishReasonsAndChunksWithoutCandidates) {
    const std::pair<const char*, QList<StreamEvent>> cases[] = {
        {R"({"candidates": [{"content": {"parts": [{"text": "Hi"}]}, "finishReason": "STOP"}]})",
         {StreamEvent::text("Hi"), StreamEvent::done("stop")}},
        {R"({"candidates": [{"finishReason": "MAX_TOKENS"}]})", {StreamEvent::done("max_tokens")}},
        {R"({"candidates": [{"finishReason": "SAFETY"}, {"finishReason": "STOP"}]})",
         {StreamEvent::done("safety")}},
        {R"({"candidates": [{"content": {"parts": [{"text": "more"}]}, "finishReason": ""}]})",
         {StreamEvent::text("more")}},
        {R"({"usageMetadata": {"promptTokenCount": 3, "totalTokenCount": 3}})", {}},
        {R"({"candidates": []})", {}},
        {R"({"candidates": ["x"]})", {}},
        {R"({"candidates": [{"content": {"parts": [{"text": "a"}, "b"]}}]})", {}},
    };
    for (const auto& [chunk, events] : cases) {
        GeminiContent::StreamState state;
        EXPECT_EQ(mappedChunk(chunk, state), events) << chunk;
    }
}

std::pair<QList<StreamEvent>, std::optional<StreamError>> parsedPayloads(const QStringList& payloads) {
    const std::unique_ptr<StreamParser> parser = GeminiContent::makeParser();
    QList<StreamEvent> events;
    for (const QString& payload : payloads) {
        const auto step =
            parser->payload(payload, [&](StreamEvent event) { events.append(std::move(event)); });
        if (!step) {
            return {events, step.error()};
        }
    }
    return {events, parser->finish()};
}

TEST(GeminiContentTest, AnErrorObjectFailsTheStreamWithItsCode) {
    const auto [events, error] = parsedPayloads({
        R"({"candidates": [{"content": {"parts": [{"text": "Hal"}]}}]})",
        "{broken",
        R"({"error": {"code": 429, "message": "Resource has been exhausted", "status": "RESOURCE_EXHAUSTED"}})",
        R"({"candidates": [{"content": {"parts": [{"text": "never"}]}}]})",
    });
    EXPECT_EQ(events, QList<StreamEvent>{StreamEvent::text("Hal")});
    EXPECT_EQ(error, StreamError(ServiceError::apiError(429, "Resource has been exhausted")));

    EXPECT_EQ(parsedPayloads({R"({"error": {"code": "x"}})"}).second,
              StreamError(ServiceError::apiError(500)));
    EXPECT_EQ(parsedPayloads({R"({"error": {"message": "Unavailable", "status": "UNAVAILABLE"}})"}).second,
              StreamError(ServiceError::apiError(503, "Unavailable")));
    // A refused prompt ends the answer without any event.
    EXPECT_EQ(parsedPayloads({R"({"promptFeedback": {"blockReason": "SAFETY"}, "usageMetadata": {"promptTokenCount": 9}})"})
                  .second,
              std::nullopt);
    // Skipped; the answer then ends without its finish reason: cut short.
    EXPECT_EQ(parsedPayloads({R"({"error": "text is no error object"})"}).second,
              StreamError(URLError{URLError::Code::networkConnectionLost, {}}));
}

TEST(GeminiContentStreamTest, TheKeyTravelsInAHeaderAndNeverInTheAddress) {
    test::LoopbackHttpServer server;
    server.enqueue(
        "POST", "/v1beta/models/gemini-x:streamGenerateContent",
        test::ScriptedResponse::sse(QList<QByteArray>{
            R"(data: {"candidates": [{"content": {"parts": [{"text": "Hello"}]}, "finishReason": "STOP"}]})",
        }));
    const QString base = " /" + server.url("/v1beta").toString() + "//\t";
    const QList<Message> messages{message(Role::user, "Hi")};
    const QString key = "AIza-secret";

    const test::CollectedStream drained =
        test::collect(GeminiContent::stream(messages, "gemini-x", 500, {}, base, key));

    EXPECT_EQ(drained.events, (QList<StreamEvent>{StreamEvent::text("Hello"), StreamEvent::done("stop")}));
    EXPECT_EQ(drained.error, std::nullopt);
    const std::optional<test::RecordedRequest> request = server.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->target, "/v1beta/models/gemini-x:streamGenerateContent?alt=sse");
    EXPECT_EQ(request->header("x-goog-api-key"), key.toUtf8());
    EXPECT_EQ(request->header("content-type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(request->body).object(), GeminiContent::body(messages, 500, {}));
}

TEST(GeminiContentStreamTest, NoKeyOrAnAddressThatCannotBeFormedFailBeforeSending) {
    test::LoopbackHttpServer server;
    const QString base = server.url("/v1beta").toString();
    struct Case {
        QString base;
        QString model;
        QString key;
    };
    const Case cases[] = {
        {base, "gemini-x", ""},
        {base, "gemini x", "key"},
        {"", "gemini-x", "key"},
        {base, "gemini-x", "key\nx-goog-user-project: other"},
    };
    for (const Case& c : cases) {
        const test::CollectedStream drained =
            test::collect(GeminiContent::stream({message(Role::user, "x")}, c.model, 10, {}, c.base, c.key));
        EXPECT_TRUE(drained.events.isEmpty());
        const StreamError expected = c.key.isEmpty() ? StreamError(ServiceError::missingAPIKey())
                                                     : StreamError(URLError{URLError::Code::badURL, {}});
        EXPECT_EQ(drained.error, expected) << c.model.toStdString() << " at " << c.base.toStdString();
    }
    EXPECT_FALSE(server.waitForRequests(1, 50));
}

} // namespace
} // namespace tolva
