/*
 * Checks both directions of the Gemini mapping: chat messages, tool definitions and a token limit
 * into a request body, and streamed JSON chunks back into StreamEvents. The body and schema tests
 * compare JSON values directly. The chunk tests pass a StreamState into GeminiContent::chunk and
 * reuse it for all chunks of one answer, because call indexes, the final reason and usage
 * reporting depend on what came before. The parser tests feed payload strings and then call
 * finish, while the stream tests run the whole path against a loopback server whose responses must
 * be queued before the stream is collected.
 */
#include "providers/gemini_content.h"
#include "providers/stream_collector.h"
#include "support/fixtures.h"
#include "support/loopback_http_server.h"

#include <QFile>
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
    // System messages leave the conversation and are joined in order with a blank line between
    // them, so "Be brief." and "Be kind." become one instruction text and `contents` starts with
    // the user's turn.
    const QJsonObject body = GeminiContent::body(
        {message(Role::system, "Be brief."), message(Role::system, "Be kind."), message(Role::user, "Hi")},
        2048, {});
    // The whole body is compared, so an extra key, such as an empty `tools`, would fail here too.
    EXPECT_EQ(QJsonValue(body), json(R"({
        "contents": [{"role": "user", "parts": [{"text": "Hi"}]}],
        "generationConfig": {"maxOutputTokens": 2048},
        "systemInstruction": {"parts": [{"text": "Be brief.\n\nBe kind."}]}})"));
}

TEST(GeminiContentTest, FunctionResponsesAreNamedAfterTheCallTheyAnswer) {
    // A functionResponse carries a name and no call identifier, so the name has to be looked up
    // through the earlier assistant message: "c1" leads to read_file and "c2" to list. "c9"
    // matches no call and the last tool message has no identifier, so both become "unknown". The
    // edge inputs are deliberate: arguments of "[1]" are valid JSON but no object and turn into
    // empty args, an empty user text is kept, and an empty assistant message is dropped.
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
    // The four tool results in a row share a single user turn, in the order of the messages. The
    // user's "Thanks" stays a turn of its own and is not merged into them.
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
    // The entries cover the accepted shapes: a definition wrapped in `function`, a bare one with
    // its name at the top, and one without a name, which is left out. The bare tool gets an empty
    // description and no parameter field at all.
    const QJsonArray tools = json(R"([
        {"type": "function", "function": {"name": "read_file", "description": "Reads",
            "parameters": {"type": "object", "additionalProperties": false, "required": ["path"],
                "properties": {"path": {"type": "string", "description": "Where", "format": "uri", "minLength": 1}}}}},
        {"name": "bare"},
        {"type": "function", "function": {"description": "no name"}}])")
                                 .toArray();
    // Whole, as JSON Schema; the OpenAPI subset only for an endpoint that refused that.
    EXPECT_EQ(GeminiContent::body({}, 1, tools)["tools"], json(R"([{"functionDeclarations": [
        {"name": "read_file", "description": "Reads",
         "parametersJsonSchema": {"type": "object", "additionalProperties": false, "required": ["path"],
             "properties": {"path": {"type": "string", "description": "Where", "format": "uri", "minLength": 1}}}},
        {"name": "bare", "description": ""}]}])"));
    // The same tools in the other form use the field `parameters`, and lose additionalProperties,
    // format and minLength. Type, description and required stay.
    EXPECT_EQ(GeminiContent::body({}, 1, tools, ToolSchema::GeminiForm::openAPISubset)["tools"],
              json(R"([{"functionDeclarations": [
        {"name": "read_file", "description": "Reads",
         "parameters": {"type": "object", "required": ["path"],
             "properties": {"path": {"type": "string", "description": "Where"}}}},
        {"name": "bare", "description": ""}]}])"));

    const QJsonArray nameless = json(R"([{"function": {"name": ""}}, {"description": "x"}])").toArray();
    // No array, an empty array and an array of nameless tools must all omit the key, rather than
    // send a list with no declarations in it.
    for (const std::optional<QJsonArray>& none :
         {std::optional<QJsonArray>(), std::optional(QJsonArray()), std::optional(nameless)}) {
        EXPECT_FALSE(GeminiContent::body({}, 1, none).contains("tools"));
    }
}

TEST(GeminiContentTest, SchemaCleaningKeepsParameterNamesThatLookLikeKeywords) {
    // Two parameters are called "pattern" and "format" like the keywords to be removed. Cleaning
    // by key name at all depths would delete them, so keys directly under `properties` must be
    // treated as names and only the schemas below them cleaned. The parameter "pattern" therefore
    // survives while the "pattern" keyword inside it goes.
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
    // For "choice", the null branch of anyOf turns into nullable, the one branch left is folded
    // into the parent, and the enum beside the anyOf is kept.
    EXPECT_EQ(QJsonValue(ToolSchema::sanitizeGeminiSchema(schema)), json(R"({
        "type": "object",
        "properties": {
            "pattern": {"type": "string"},
            "format": {"type": "integer"},
            "tags": {"type": "array", "items": {"type": "string"}},
            "choice": {"type": "string", "nullable": true, "enum": ["a", "b"]}
        },
        "required": ["pattern"]})"));
}

// What the servers' schemas hold that Gemini refuses, as each field takes it.
TEST(GeminiContentTest, SchemasLoseWhatGeminiRefusesInEitherField) {
    // The references point into both `$defs` and `definitions`, and "node" refers to itself, so
    // inlining needs a depth limit to end. `required` also lists "never", whose schema is false,
    // and "missing", which is no property at all; the two forms treat these differently below.
    const QJsonObject schema = json(R"({
        "$schema": "http://json-schema.org/draft-07/schema#", "$id": "urn:t", "$comment": "made by a tool",
        "type": "object", "additionalProperties": false,
        "properties": {
            "mode": {"const": "fast"},
            "count": {"type": ["integer", "null"], "enum": [1, 2.5, null]},
            "either": {"type": ["string", "number"]},
            "flag": {"enum": [true, "maybe"]},
            "node": {"$ref": "#/$defs/node", "description": "the root"},
            "shape": {"oneOf": [{"$ref": "#/definitions/circle"}, {"type": "null"}]},
            "both": {"allOf": [{"properties": {"a": {"type": "string"}}, "required": ["a"]},
                               {"properties": {"b": {"type": "integer"}}}]},
            "never": false, "anything": true
        },
        "required": ["mode", "never", "missing"],
        "$defs": {"node": {"type": "object", "properties": {"child": {"$ref": "#/$defs/node"}}}},
        "definitions": {"circle": {"type": "object", "properties": {"r": {"type": "number", "minimum": 0}}}}})")
                                   .toObject();
    // Whatever the field, none of these reaches Gemini.
    const auto refusedAnywhere = [](const QJsonValue& value, const auto& self) -> QStringList {
        // The lambda receives itself as `self` because a lambda cannot name its own variable while
        // its type is still being deduced. It returns the offending keys instead of a bool, so
        // that a failed comparison prints them.
        QStringList found;
        if (value.isArray()) {
            for (const QJsonValue& element : value.toArray()) {
                found += self(element, self);
            }
        } else if (value.isObject()) {
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                // The `$` prefix covers $ref, $defs, $schema, $id and $comment at once. A plain
                // string under `type` is fine; only a list of types counts. The walk does not tell
                // parameter names from keywords, so a parameter named "const" or "definitions"
                // added to the schema above would be reported as well.
                if (it.key().startsWith(u'$') || it.key() == u"const" || it.key() == u"definitions" ||
                    (it.key() == u"type" && it.value().isArray())) {
                    found.append(it.key());
                }
                found += self(it.value(), self);
            }
        }
        return found;
    };
    for (const ToolSchema::GeminiForm form :
         {ToolSchema::GeminiForm::jsonSchema, ToolSchema::GeminiForm::openAPISubset}) {
        EXPECT_EQ(refusedAnywhere(ToolSchema::geminiSchema(schema, form), refusedAnywhere), QStringList());
    }

    const QJsonObject subset = ToolSchema::geminiSchema(schema, ToolSchema::GeminiForm::openAPISubset);
    const QJsonObject properties = subset["properties"].toObject();
    // A const has the same meaning as an enum with one value, which the subset can express.
    EXPECT_EQ(properties["mode"], json(R"({"enum": ["fast"]})"));
    // Null moves out of the type list into nullable and also leaves the enum. The remaining values
    // are written as strings, so 1 and 2.5 become "1" and "2.5" even though the type is integer.
    EXPECT_EQ(properties["count"], json(R"({"type": "integer", "nullable": true, "enum": ["1", "2.5"]})"));
    // With two types besides null there is no single type to fold into, so each becomes a branch
    // of anyOf.
    EXPECT_EQ(properties["either"], json(R"({"anyOf": [{"type": "string"}, {"type": "number"}]})"));
    EXPECT_EQ(properties["flag"], json(R"({"enum": ["true", "maybe"]})"));
    // Three steps meet here: the reference is replaced by the circle definition, the null branch
    // becomes nullable, and the bound on "r" is dropped.
    EXPECT_EQ(properties["shape"],
              json(R"({"type": "object", "nullable": true, "properties": {"r": {"type": "number"}}})"));
    // The allOf branches are merged into one object: properties are united and the required list
    // of the first branch is kept. Neither branch states a type, yet the result has one.
    EXPECT_EQ(properties["both"], json(R"({"type": "object", "required": ["a"],
        "properties": {"a": {"type": "string"}, "b": {"type": "integer"}}})"));
    // A false schema accepts no value, so the property is removed, and its name must leave
    // `required` with it. A true schema accepts anything, which an empty object says as well.
    EXPECT_FALSE(properties.contains("never"));
    EXPECT_EQ(properties["anything"], json("{}"));
    EXPECT_EQ(subset["required"], json(R"(["mode"])")) << "only properties it has";
    EXPECT_FALSE(subset.contains("additionalProperties"));
    // A recursive type is unrolled a few levels, then left an open object.
    QJsonObject node = properties["node"].toObject();
    // A description beside a $ref must survive the replacement of the reference.
    EXPECT_EQ(node["description"], QJsonValue("the root"));
    int levels = 0;
    // Each pass steps into one unrolled copy of the node and ends at the first one without a
    // child. The test asks for at least three levels but leaves the exact limit free, so changing
    // the limit need not break it.
    while (node.value("properties").toObject().contains("child")) {
        node = node.value("properties").toObject().value("child").toObject();
        ++levels;
    }
    EXPECT_GT(levels, 2);
    EXPECT_EQ(QJsonValue(node), json(R"({"type": "object"})"));

    // The JSON-Schema field keeps what JSON Schema says and Gemini takes there.
    const QJsonObject whole = ToolSchema::geminiSchema(schema, ToolSchema::GeminiForm::jsonSchema);
    EXPECT_EQ(whole["additionalProperties"], QJsonValue(false));
    // Unlike in the subset, the enum values remain numbers and no nullable is added; null is gone
    // from both the type and the enum.
    EXPECT_EQ(whole["properties"]["count"], json(R"({"type": "integer", "enum": [1, 2.5]})"));
    // The union is kept as it is, with null as a branch of its own and the lower bound on "r"
    // intact. Only the reference is resolved.
    EXPECT_EQ(
        whole["properties"]["shape"]["oneOf"],
        json(
            R"([{"type": "object", "properties": {"r": {"type": "number", "minimum": 0}}}, {"type": "null"}])"));
    // This form does not filter the list: "never" and "missing" stay, where the subset kept just
    // "mode".
    EXPECT_EQ(whole["required"], json(R"(["mode", "never", "missing"])"));
}

QList<StreamEvent> mappedChunk(const char* chunk, GeminiContent::StreamState& state) {
    // The state is changed in place, so passing the same one again continues an answer, and
    // passing a new one starts another.
    return GeminiContent::chunk(json(chunk).toObject(), state);
}

// The identifier is fresh for every call: check its form, then compare the rest.
void expectCall(const StreamEvent& event, qint64 index, const QString& name, const QString& arguments) {
    // A failed ASSERT leaves this helper but not the test that called it. The checks must
    // therefore come before the pointer and the first delta are used.
    const auto* deltas = event.asToolCallDeltas();
    ASSERT_TRUE(deltas);
    ASSERT_EQ(deltas->deltas.size(), 1);
    ToolCallDelta delta = deltas->deltas.first();
    // For index 0 the expected form is gemini_call_0_ followed by eight upper-case hexadecimal
    // digits, for instance gemini_call_0_1A2B3C4D.
    const QRegularExpression form(QStringLiteral("^gemini_call_%1_[0-9A-F]{8}$").arg(index));
    EXPECT_TRUE(form.match(delta.id.value_or(QString())).hasMatch())
        << delta.id.value_or("none").toStdString();
    delta.id.reset();
    EXPECT_EQ(delta, (ToolCallDelta{index, {}, "function", ToolCallFunctionDelta{name, arguments}}));
}

TEST(GeminiContentTest, EachFunctionCallIsOneCompletePieceAndStopThenMeansToolCalls) {
    GeminiContent::StreamState state;
    // Four parts give four events: the first part holds both text and a call and yields two, with
    // the text first, and the inline data yields none. Calls are numbered 0, 1, 2 in order of
    // arrival, and missing args become an empty object.
    const QList<StreamEvent> first = mappedChunk(R"({"candidates": [{"content": {"role": "model", "parts": [
        {"text": "Checking", "functionCall": {"name": "read_file", "args": {"path": "a", "n": 2}}},
        {"functionCall": {"name": ""}},
        {"functionCall": {"args": {"x": 1}}},
        {"inlineData": {"mimeType": "image/png", "data": ""}}]}}]})",
                                                 state);
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first[0], StreamEvent::text("Checking"));
    // "n" comes before "path" although the chunk has them the other way round, because QJsonObject
    // keeps its keys sorted.
    expectCall(first[1], 0, "read_file", R"({"n":2,"path":"a"})");
    expectCall(first[2], 1, "", "{}");
    // A call without a name still reaches the consumer, which answers it with an error.
    expectCall(first[3], 2, "", R"({"x":1})");
    EXPECT_NE(first[1].asToolCallDeltas()->deltas[0].id, first[2].asToolCallDeltas()->deltas[0].id);

    // Gemini says STOP here, and the calls came in the previous chunk. The state must remember
    // them for the reason to become "tool_calls". The empty text adds no event.
    EXPECT_EQ(
        mappedChunk(R"({"candidates": [{"content": {"parts": [{"text": ""}]}, "finishReason": "STOP"}]})",
                    state),
        QList<StreamEvent>{StreamEvent::done("tool_calls")});

    // A new state numbers its calls from 0 again. This chunk holds the call and the finish
    // together, so the call has to be recorded before the reason is mapped. Args that are no
    // object are replaced by an empty one.
    GeminiContent::StreamState fresh;
    const QList<StreamEvent> next = mappedChunk(R"({"candidates": [{"content": {"parts": [
        {"functionCall": {"name": "list", "args": "not an object"}}]}, "finishReason": "STOP"}]})",
                                                fresh);
    ASSERT_EQ(next.size(), 2);
    expectCall(next[0], 0, "list", "{}");
    EXPECT_EQ(next[1], StreamEvent::done("tool_calls"));
}

TEST(GeminiContentTest, ThoughtPartsAreThinkingAndEverySignatureStaysWithItsPart) {
    GeminiContent::StreamState state;
    QList<StreamEvent> events = mappedChunk(R"({"candidates": [{"content": {"parts": [
            {"text": "Plan: read it.", "thought": true},
            {"text": " Then answer.", "thought": true},
            {"text": "Reading <thinking> aloud."},
            {"functionCall": {"name": "read_file", "args": {}}, "thoughtSignature": "Cv4BAY+/x9=="},
            {"functionCall": {"name": "list", "args": {}}}]}}]})",
                                            state);
    // An empty text normally yields nothing, but one with a signature must still deliver that
    // signature, as an event of its own. Together with the five events of the first chunk this
    // makes eight.
    events += mappedChunk(R"({"candidates": [{"content": {"parts": [{"text": "More thought", "thought": true},
            {"text": "", "thoughtSignature": "EpsBCp+/text=="}]}, "finishReason": "STOP"}]})",
                          state);
    ASSERT_EQ(events.size(), 8);
    EXPECT_EQ(events[0], StreamEvent::thinking("Plan: read it."));
    EXPECT_EQ(events[1], StreamEvent::thinking(" Then answer."));
    // The answer's own words are answer text, whatever they say.
    EXPECT_EQ(events[2], StreamEvent::text("Reading <thinking> aloud."));
    EXPECT_EQ(events[3].asToolCallDeltas()->deltas[0].thoughtSignature, "Cv4BAY+/x9==");
    // The signature of the call before must not carry over to a call that came without one.
    EXPECT_EQ(events[4].asToolCallDeltas()->deltas[0].thoughtSignature, std::nullopt);
    EXPECT_EQ(events[5], StreamEvent::thinking("More thought"));
    EXPECT_EQ(events[6], StreamEvent::textSignature("EpsBCp+/text=="));
    EXPECT_EQ(events[7], StreamEvent::done("tool_calls"));
}

TEST(GeminiContentTest, UsageIsReportedWhenItsCountsChange) {
    GeminiContent::StreamState state;
    // All calls share one state, which holds the counts last reported. The same usage sent twice
    // therefore gives an event the first time and just the text the second time.
    const auto chunkWithUsage = [&](const char* usage) {
        return mappedChunk(
            (QByteArray(R"({"candidates": [{"content": {"parts": [{"text": "a"}]}}], "usageMetadata": )") +
             usage + "}")
                .constData(),
            state);
    };
    EXPECT_EQ(chunkWithUsage(R"({"promptTokenCount": 12, "candidatesTokenCount": 1, "totalTokenCount": 13})"),
              (QList<StreamEvent>{StreamEvent::text("a"), StreamEvent::usage(TokenUsage{12, 1})}));
    EXPECT_EQ(chunkWithUsage(R"({"promptTokenCount": 12, "candidatesTokenCount": 1, "totalTokenCount": 13})"),
              QList<StreamEvent>{StreamEvent::text("a")});
    // Thoughts are output that the candidates' count leaves out.
    EXPECT_EQ(
        chunkWithUsage(R"({"promptTokenCount": 12, "candidatesTokenCount": 4, "thoughtsTokenCount": 30})"),
        (QList<StreamEvent>{StreamEvent::text("a"), StreamEvent::usage(TokenUsage{12, 34})}));
    // A chunk without candidates can still report usage. The output is 40 and not 70: the counts
    // come from this chunk alone, and the 30 thought tokens reported earlier are not added.
    EXPECT_EQ(
        mappedChunk(R"({"usageMetadata": {"promptTokenCount": 12, "candidatesTokenCount": 40}})", state),
        QList<StreamEvent>{StreamEvent::usage(TokenUsage{12, 40})});
}

TEST(GeminiContentTest, FinishReasonsAndChunksWithoutCandidates) {
    // Reasons are passed on in lower case, and an empty one does not end the answer. Where there
    // are two candidates the first decides, so SAFETY wins over STOP. A total without a prompt or
    // candidates count gives no usage event. In the last case one part that is no object costs the
    // whole list, so even the valid text "a" yields nothing.
    const std::pair<const char*, QList<StreamEvent>> cases[] = {
        {R"({"candidates": [{"content": {"parts": [{"text": "Hi"}]}, "finishReason": "STOP"}]})",
         {StreamEvent::text("Hi"), StreamEvent::done("stop")}},
        {R"({"candidates": [{"finishReason": "MAX_TOKENS"}]})", {StreamEvent::done("max_tokens")}},
        {R"({"candidates": [{"finishReason": "SAFETY"}, {"finishReason": "STOP"}]})",
         {StreamEvent::done("safety")}},
        {R"({"candidates": [{"content": {"parts": [{"text": "more"}]}, "finishReason": ""}]})",
         {StreamEvent::text("more")}},
        {R"({"usageMetadata": {"promptTokenCount": 3, "totalTokenCount": 3}})",
         {StreamEvent::usage(TokenUsage{3, std::nullopt})}},
        {R"({"usageMetadata": {"totalTokenCount": 3}})", {}},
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
    // Mirrors how a stream is read: payloads go in one by one until one fails, and finish is asked
    // for its verdict only if none did. Events gathered before a failure are returned with it.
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
    // The broken payload is skipped, as the error object after it is still reached and supplies
    // the 429. The text delivered earlier stays, and the last payload is not read.
    const auto [events, error] = parsedPayloads({
        R"({"candidates": [{"content": {"parts": [{"text": "Hal"}]}}]})",
        "{broken",
        R"({"error": {"code": 429, "message": "Resource has been exhausted", "status": "RESOURCE_EXHAUSTED"}})",
        R"({"candidates": [{"content": {"parts": [{"text": "never"}]}}]})",
    });
    EXPECT_EQ(events, QList<StreamEvent>{StreamEvent::text("Hal")});
    EXPECT_EQ(error, StreamError(ServiceError::apiError(429, "Resource has been exhausted")));

    // Without a numeric code or a known status the error falls back to 500. With just a status
    // name the code is derived from it, so UNAVAILABLE gives 503.
    EXPECT_EQ(parsedPayloads({R"({"error": {"code": "x"}})"}).second,
              StreamError(ServiceError::apiError(500)));
    EXPECT_EQ(parsedPayloads({R"({"error": {"message": "Unavailable", "status": "UNAVAILABLE"}})"}).second,
              StreamError(ServiceError::apiError(503, "Unavailable")));
    // A refused prompt ends the answer without any event.
    EXPECT_EQ(
        parsedPayloads(
            {R"({"promptFeedback": {"blockReason": "SAFETY"}, "usageMetadata": {"promptTokenCount": 9}})"})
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
    // The address is untidy on purpose, with blanks and slashes at both ends. The exact target
    // checked below shows that they are trimmed before the model path is appended.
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
    // The comparison covers the full target including its query, so a key added to the address
    // would fail it.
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
    // Each case spoils one thing: no key, a space in the model name, no base address, and a line
    // break in the key, which would end the header it is sent in.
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
        // Only the empty key has an error of its own. The key with the line break is reported as a
        // bad URL, like the two addresses that cannot be formed.
        const StreamError expected = c.key.isEmpty() ? StreamError(ServiceError::missingAPIKey())
                                                     : StreamError(URLError{URLError::Code::badURL, {}});
        EXPECT_EQ(drained.error, expected) << c.model.toStdString() << " at " << c.base.toStdString();
    }
    EXPECT_FALSE(server.waitForRequests(1, 50));
}

// A tool whose schema uses what the OpenAPI subset lacks: bounds, closed
// objects, arrays of arrays of objects.
const char* kRichTool = R"({"type": "function", "function": {"name": "plot", "description": "Plots points",
    "parameters": {"type": "object", "additionalProperties": false, "required": ["series"],
        "properties": {
            "series": {"type": "array", "minItems": 1,
                "items": {"type": "array", "items": {"type": "object", "additionalProperties": false,
                    "properties": {"x": {"type": "number", "minimum": 0}, "y": {"type": "number", "maximum": 100}},
                    "required": ["x", "y"]}}},
            "style": {"anyOf": [{"type": "string", "enum": ["line", "bar"]}, {"type": "null"}], "default": "line"}}}}})";

TEST(GeminiContentStreamTest, TheRequestCarriesEachSchemaWhole) {
    test::LoopbackHttpServer server;
    const QString path = QStringLiteral("/whole/v1beta");
    server.enqueue(
        "POST", path + "/models/gemini-3-pro:streamGenerateContent",
        test::ScriptedResponse::sse(QList<QByteArray>{
            R"(data: {"candidates": [{"content": {"parts": [{"text": "Ok"}]}, "finishReason": "STOP"}]})"}));
    const QList<Message> messages{message(Role::user, "Plot it")};
    const test::CollectedStream drained = test::collect(GeminiContent::stream(
        messages, "gemini-3-pro", 512, QJsonArray{json(kRichTool)}, server.url(path).toString(), "g-key"));
    EXPECT_EQ(drained.error, std::nullopt);

    // The fixture holds the complete request body, so any intended change to how bodies or whole
    // schemas are built needs the fixture changed too.
    QFile golden(test::fixturePath(QStringLiteral("providers/gemini-whole-schema.json")));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QJsonObject expected = QJsonDocument::fromJson(golden.readAll()).object();
    ASSERT_TRUE(server.lastRequest());
    const QJsonObject sent = QJsonDocument::fromJson(server.lastRequest()->body).object();
    EXPECT_EQ(sent, expected) << QJsonDocument(sent).toJson().toStdString();
}

// An endpoint that refuses the JSON-Schema field is asked once more with the
// OpenAPI subset, and from then on only so; a 400 for anything else is the
// answer. Each case has an endpoint of its own, as endpoints are remembered
// for the process.
TEST(GeminiContentStreamTest, SchemasGoAsTheOpenAPISubsetOnlyWhereTheWholeFormIsRefused) {
    test::LoopbackHttpServer server;
    const auto declaration = [](const test::RecordedRequest& request) {
        // Indexing a missing entry of a QJsonValue gives an undefined value, so a request without
        // tools yields an empty object here instead of failing.
        const QJsonValue tools = QJsonDocument::fromJson(request.body).object().value("tools");
        return tools[0]["functionDeclarations"][0].toObject();
    };
    const test::ScriptedResponse answer = test::ScriptedResponse::sse(QList<QByteArray>{
        R"(data: {"candidates": [{"content": {"parts": [{"text": "Ok"}]}, "finishReason": "STOP"}]})"});
    const test::ScriptedResponse refusal = test::ScriptedResponse::json(
        400,
        R"({"error": {"code": 400, "message": "Invalid JSON payload received. Unknown name \"parametersJsonSchema\"", "status": "INVALID_ARGUMENT"}})");
    const QString path = QStringLiteral("/subset/v1beta");
    const QString route = path + "/models/gemini-2.0-flash:streamGenerateContent";
    // Three responses serve two streams: the first stream uses up the refusal and then an answer,
    // the second goes straight to an answer. A second stream that tried the whole form again would
    // make a fourth request.
    server.enqueue("POST", route, refusal);
    server.enqueue("POST", route, answer);
    server.enqueue("POST", route, answer);
    const QJsonArray tools{json(kRichTool)};
    for (int i = 0; i < 2; ++i) {
        const test::CollectedStream drained =
            test::collect(GeminiContent::stream({message(Role::user, "Plot it")}, "gemini-2.0-flash", 512,
                                                tools, server.url(path).toString(), "g-key"));
        // The refusal must not show: the caller sees the events of the repeated request and no
        // error.
        EXPECT_EQ(drained.events, (QList<StreamEvent>{StreamEvent::text("Ok"), StreamEvent::done("stop")}));
        EXPECT_EQ(drained.error, std::nullopt);
    }
    const QList<test::RecordedRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_TRUE(declaration(sent[0]).contains("parametersJsonSchema"));
    for (int i : {1, 2}) {
        EXPECT_FALSE(declaration(sent[i]).contains("parametersJsonSchema")) << i;
        // Comparing the parameters as well matters, because the check above would also pass if the
        // request held no declaration at all.
        EXPECT_EQ(declaration(sent[i])["parameters"].toObject(),
                  ToolSchema::sanitizeGeminiSchema(json(kRichTool)["function"]["parameters"].toObject()))
            << i;
    }

    const QString otherPath = QStringLiteral("/other/v1beta");
    const QString otherRoute = otherPath + "/models/gemini-3-pro:streamGenerateContent";
    // Code and status are the same as in the schema refusal, so the message is what sets the two
    // apart: it does not name the JSON-Schema field.
    const test::ScriptedResponse badKey = test::ScriptedResponse::json(
        400, R"({"error": {"code": 400, "message": "API key not valid.", "status": "INVALID_ARGUMENT"}})");
    server.enqueue("POST", otherRoute, badKey);
    server.enqueue("POST", otherRoute, badKey);
    const test::CollectedStream refused =
        test::collect(GeminiContent::stream({message(Role::user, "Plot it")}, "gemini-3-pro", 512, tools,
                                            server.url(otherPath).toString(), "g-key"));
    EXPECT_EQ(refused.error, StreamError(ServiceError::apiError(400, QStringLiteral("API key not valid."))));
    server.enqueue("POST", otherRoute, answer);
    // The outcome of this stream is ignored. What counts is the form it was sent in: still the
    // whole schema, so the unrelated 400 was not remembered as a refusal of that field.
    test::collect(GeminiContent::stream({message(Role::user, "Plot it")}, "gemini-3-pro", 512, tools,
                                        server.url(otherPath).toString(), "g-key"));
    EXPECT_TRUE(declaration(server.requests().last()).contains("parametersJsonSchema"));
}

} // namespace
} // namespace tolva
