/*
 * Streams chat requests through OpenAICompatibleService to a scripted loopback server and checks
 * the bytes sent as well as the events and errors that come back. The fixture gives each test its
 * own server, a default streamed answer and a settings file in a temporary home. Its send() builds
 * a new service, passes it the shared conversation() and collects the stream, while expectedBody()
 * holds the part of the body that the provider tests share and then extend. Whether an endpoint
 * takes "stream_options" is remembered beyond a single service object, so the tests that queue a
 * 400 use paths of their own.
 */
#include "providers/openai_compatible_service.h"
#include "providers/tool_catalogue_source.h"
#include "stream_collector.h"
#include "support/loopback_http_server.h"
#include "support/temporary_home.h"

#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::ScriptedResponse;
using Configuration = OpenAICompatibleService::Configuration;

// A parse error is recorded with the text but does not stop the test; the caller then gets an
// empty object, so its own comparison usually fails as well.
QJsonObject json(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    return document.object();
}

// Covers the shapes that convert differently: empty text beside tool calls, a tool answer with and
// without a call id, an empty list of calls, and an assistant turn with nothing in it. The order
// must stay in step with kConvertedMessages, which is compared element by element.
QList<Message> conversation() {
    return {
        Message::make(Message::Role::system, QStringLiteral("Be brief.")),
        Message::make(Message::Role::user, QStringLiteral("List the files, \"then\" read one.")),
        Message::make(Message::Role::assistant, QString(), std::nullopt,
                      QList<ToolCall>{{"call_1", "list_files", R"({"path":"."})"},
                                      {"call_2", "read_file", R"({"path":"a.txt"})"}}),
        Message::make(Message::Role::tool, QStringLiteral("a.txt"), QStringLiteral("call_1")),
        Message::make(Message::Role::tool, QStringLiteral("hello"), std::nullopt),
        Message::make(Message::Role::assistant, QStringLiteral("Done."), std::nullopt, QList<ToolCall>{}),
        Message::make(Message::Role::assistant, QString()),
    };
}

// Empty text becomes null beside tool calls, but with no calls the "content" key is left out
// altogether. A tool answer without an id gets an empty "tool_call_id", an empty list of calls
// adds no "tool_calls" key, and the arguments stay a JSON string and are not unpacked into an
// object.
const char* kConvertedMessages = R"([
    {"role": "system", "content": "Be brief."},
    {"role": "user", "content": "List the files, \"then\" read one."},
    {"role": "assistant", "content": null, "tool_calls": [
        {"id": "call_1", "type": "function", "function": {"name": "list_files", "arguments": "{\"path\":\".\"}"}},
        {"id": "call_2", "type": "function", "function": {"name": "read_file", "arguments": "{\"path\":\"a.txt\"}"}}]},
    {"role": "tool", "tool_call_id": "call_1", "content": "a.txt"},
    {"role": "tool", "tool_call_id": "", "content": "hello"},
    {"role": "assistant", "content": "Done."},
    {"role": "assistant"}
])";

class OpenAICompatibleServiceTest : public ::testing::Test {
protected:
    // Answers requests for which a test has queued nothing. The single chunk carries both text and
    // finish reason, and is collected as text "Hi" followed by done "stop". The line breaks stand
    // in an ordinary literal, since "\n" in a raw one would be two characters and the blank line
    // that ends an event would be missing.
    OpenAICompatibleServiceTest() {
        server.setDefaultResponse(ScriptedResponse::sse(
            QByteArray(R"(data: {"choices":[{"delta":{"content":"Hi"},"finish_reason":"stop"}]})"
                       "\n\ndata: [DONE]\n\n")));
    }

    // The server's address with blanks around it and a slash after "/v1".
    QString base() const { return "  " + server.url(QStringLiteral("/v1/")).toString() + " \n"; }

    // Every call makes a new service, so anything that carries over from one send to the next is
    // kept outside the service object. For the tools, nullopt asks for the whole catalogue, an
    // empty array for none, and a filled array is sent as given.
    test::CollectedStream send(const Configuration& configuration, const QString& key,
                               const std::optional<QJsonArray>& tools,
                               const QString& model = QStringLiteral("gpt-test")) {
        const OpenAICompatibleService service(configuration, defaults);
        return test::collect(service.streamMessage(conversation(), key, model, 4096, tools));
    }

    // The name of the token limit is a parameter because OpenAI is sent "max_completion_tokens"
    // and the others "max_tokens". Comparing QJsonObjects ignores the order of keys, which is why
    // OpenAIRequest checks the order on the raw bytes.
    QJsonObject expectedBody(const char* maxTokensKey, double temperature) const {
        QJsonObject body{
            {"model", "gpt-test"},
            {"stream", true},
            {"stream_options", QJsonObject{{"include_usage", true}}},
            {"messages", QJsonDocument::fromJson(kConvertedMessages).array()},
            {maxTokensKey, 4096},
            {"temperature", temperature},
        };
        return body;
    }

    // The home must be declared before the defaults: members are built in this order, and the
    // defaults take their file path from the home.
    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    test::LoopbackHttpServer server;
};

TEST_F(OpenAICompatibleServiceTest, OpenAIRequest) {
    const test::CollectedStream result =
        send(Configuration::openAI(base()), QStringLiteral("sk-test"), std::nullopt);
    // The "[DONE]" line yields no event of its own; only the chunk before it does.
    EXPECT_EQ(result.events, (QList<StreamEvent>{StreamEvent::text("Hi"), StreamEvent::done("stop")}));
    EXPECT_EQ(result.error, std::nullopt);

    const auto request = server.lastRequest();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "POST");
    // The blanks and the final slash of base() are gone, so the path has no doubled slash.
    EXPECT_EQ(request->target, "/v1/chat/completions");
    EXPECT_EQ(request->header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(request->header("Content-Type"), "application/json");
    // These three headers are expected for OpenRouter only.
    EXPECT_FALSE(request->hasHeader("HTTP-Referer"));
    EXPECT_FALSE(request->hasHeader("X-Title"));
    EXPECT_FALSE(request->hasHeader("X-Client-Platform"));

    // No tool list at all: the whole catalogue goes with "tool_choice".
    QJsonObject expected = expectedBody("max_completion_tokens", 0.0);
    expected.insert("tools", ToolCatalogueSource::shared().allTools());
    expected.insert("tool_choice", "auto");
    EXPECT_EQ(json(request->body), expected);
    // The comparison above takes both sides from the same catalogue, so this pins one name to show
    // that it has real content.
    EXPECT_EQ(ToolCatalogueSource::shared().allTools().first()["function"]["name"], "read_file");

    // Compact, and the top-level keys in the order the peer's documentation lists them.
    EXPECT_FALSE(request->body.contains('\n'));
    // Starting at -1 lets the first key be found at any position. A missing key gives -1 from
    // indexOf, which is never greater than the last position, so it fails here just as a misplaced
    // one does.
    qsizetype last = -1;
    for (const char* key : {"\"model\"", "\"stream\"", "\"stream_options\"", "\"messages\"",
                            "\"max_completion_tokens\"", "\"temperature\"", "\"tools\"", "\"tool_choice\""}) {
        const qsizetype at = request->body.indexOf(key);
        EXPECT_GT(at, last) << key;
        last = at;
    }
}

TEST_F(OpenAICompatibleServiceTest, OpenRouterRequest) {
    // Must be stored before the send; the same 0.7 is expected in the body below.
    defaults.set(QStringLiteral("ModelTemperature"), 0.7);
    Configuration configuration = Configuration::openRouter(base());
    configuration.extraHeaders = {{"X-Extra", "one"}};
    const test::CollectedStream result = send(configuration, QStringLiteral("or-key"), QJsonArray{});
    EXPECT_EQ(result.error, std::nullopt);

    const auto request = server.lastRequest();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->target, "/v1/chat/completions");
    EXPECT_EQ(request->header("Authorization"), "Bearer or-key");
    EXPECT_EQ(request->header("HTTP-Referer"), "https://tolva.app");
    EXPECT_EQ(request->header("X-Title"), "Tolva");
    EXPECT_EQ(request->header("X-Client-Platform"), "linux-native");
    EXPECT_EQ(request->header("X-Extra"), "one");
    QList<QByteArray> order;
    // Keeps only the headers under test, since the network layer adds others, such as Host. Names
    // are lowercased because HTTP header names ignore case. The extra header of the configuration
    // is expected after the common two and ahead of the three that belong to OpenRouter.
    for (const auto& [name, value] : request->headers) {
        if (QList<QByteArray>{"authorization", "content-type", "x-extra", "http-referer", "x-title",
                              "x-client-platform"}
                .contains(name.toLower())) {
            order.append(name.toLower());
        }
    }
    EXPECT_EQ(order, (QList<QByteArray>{"authorization", "content-type", "x-extra", "http-referer", "x-title",
                                        "x-client-platform"}));

    // An empty tool list sends no tools at all.
    QJsonObject expected = expectedBody("max_tokens", 0.7);
    // The routing preferences are part of the OpenRouter body alone; the exact comparisons in the
    // other provider tests would fail on them.
    expected.insert("provider", QJsonObject{{"sort", "price"}, {"allow_fallbacks", true}});
    EXPECT_EQ(json(request->body), expected);
}

TEST_F(OpenAICompatibleServiceTest, OllamaRequestSendsAKeyOnlyWhenThereIsOne) {
    const QJsonArray tools{QJsonObject{{"type", "function"}, {"function", QJsonObject{{"name", "run"}}}}};
    // Without a key the request still goes out, only with no Authorization header, whereas OpenAI
    // and OpenRouter report a missing key and send nothing.
    for (const QString& key : {QString(), QStringLiteral("local-key")}) {
        send(Configuration::ollama(base()), key, tools);
        const auto request = server.lastRequest();
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->hasHeader("Authorization"), !key.isEmpty());
        if (!key.isEmpty()) {
            EXPECT_EQ(request->header("Authorization"), "Bearer local-key");
        }
        EXPECT_FALSE(request->hasHeader("HTTP-Referer"));
        QJsonObject expected = expectedBody("max_tokens", 0.0);
        expected.insert("tools", tools);
        expected.insert("tool_choice", "auto");
        EXPECT_EQ(json(request->body), expected);
    }
}

// The text of a tool list is kept between requests: a list changed in place,
// another list and the first one again each go as they are.
TEST_F(OpenAICompatibleServiceTest, EachRequestCarriesTheToolsItWasGiven) {
    const auto tool = [](const char* name) {
        return QJsonObject{{"type", "function"}, {"function", QJsonObject{{"name", name}}}};
    };
    QJsonArray changed{tool("read"), tool("run")};
    // QJsonArray shares its data until one copy is written to, so the change below leaves this
    // copy with "read" and "run".
    const QJsonArray first = changed;
    changed[1] = tool("edit");
    // The repeat of the first list may reuse the kept text. The changed list has the same length
    // and the same first tool, so a check on either would wrongly reuse it. The last list equals
    // the first in content but is built separately.
    for (const QJsonArray& tools :
         {first, first, changed, QJsonArray{tool("grep")}, QJsonArray{tool("read"), tool("run")}}) {
        send(Configuration::ollama(base()), {}, tools);
        const auto request = server.lastRequest();
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(json(request->body).value("tools").toArray(), tools);
    }
}

TEST_F(OpenAICompatibleServiceTest, TheTemperatureIsReadAfreshAndANonNumberCountsAsNone) {
    // One service serves all the rounds, unlike in send(), so a temperature read once at
    // construction would fail from the second round on.
    const OpenAICompatibleService service(Configuration::ollama(base()), defaults);
    for (const QJsonValue& stored : {QJsonValue(1.25), QJsonValue(QStringLiteral("0.9")), QJsonValue(0.2)}) {
        defaults.set(QStringLiteral("ModelTemperature"), stored);
        test::collect(service.streamMessage({}, {}, QStringLiteral("llama3"), 512, QJsonArray{}));
        const QJsonObject body = json(server.lastRequest()->body);
        // The string "0.9" is not converted to a number: the three rounds expect 1.25, 0.0 and
        // 0.2.
        EXPECT_EQ(body["temperature"].toDouble(), stored.isDouble() ? stored.toDouble() : 0.0);
        // An empty conversation still sends the key with an empty array; a missing key would give
        // an undefined value, which is not equal to one.
        EXPECT_EQ(body["messages"], QJsonArray{});
    }
}

TEST_F(OpenAICompatibleServiceTest, AMissingKeyOrAnUnusableAddressSendsNothing) {
    struct Case {
        Configuration configuration;
        QString key;
        StreamError error;
    };
    const StreamError badURL = URLError{URLError::Code::badURL, {}};
    const QList<Case> cases{
        {Configuration::openRouter(base()), {}, ServiceError::missingAPIKey()},
        {Configuration::openAI(base()), {}, ServiceError::missingAPIKey()},
        {Configuration::openAI(QString()), QStringLiteral("sk"), badURL},
        {Configuration::openAI(QStringLiteral("  / ")), QStringLiteral("sk"), badURL},
        {Configuration::ollama(QStringLiteral("localhost:11434/v1")), {}, badURL},
        {Configuration::ollama(QStringLiteral("ftp://127.0.0.1/v1")), {}, badURL},
        {Configuration::ollama(QStringLiteral("http:///v1")), {}, badURL},
        {Configuration::ollama(QStringLiteral("http://exa mple.com/v1")), {}, badURL},
        // A header cannot carry a line break; it is refused, never sent cut short.
        {Configuration::openAI(base()), QStringLiteral("sk\r\nX-Injected: 1"), badURL},
    };
    for (const Case& c : cases) {
        // The address alone does not identify every case, since three of them share base(); the
        // key or the provider tells those apart.
        SCOPED_TRACE(c.configuration.baseURL.toStdString());
        const test::CollectedStream result = send(c.configuration, c.key, std::nullopt);
        EXPECT_TRUE(result.events.isEmpty());
        EXPECT_EQ(result.error, c.error);
    }
    EXPECT_EQ(ServiceError::missingAPIKey().description(),
              "Missing API key. Add your provider's API key in Settings.");
    // The cases share one server, so a single short wait after the loop covers all of them and
    // also catches a request that arrives late.
    EXPECT_FALSE(server.waitForRequests(1, 100));
}

// A body without the key gives an undefined value and so false, but so does "stream_options" with
// other content. Where the key must be wholly absent, the raw body is searched as well.
bool asksForUsage(const test::RecordedRequest& request) {
    return json(request.body).value("stream_options") == QJsonObject{{"include_usage", true}};
}

// Usage is asked for until an endpoint refuses it: the refusal is a 400 to the
// request with it that the same request without it does not get. Each case
// has an endpoint of its own, since endpoints are remembered for the process.
TEST_F(OpenAICompatibleServiceTest, AnEndpointThatRefusesStreamOptionsIsAskedAgainWithoutAndRemembered) {
    const QString path = QStringLiteral("/refusing/v1");
    const ScriptedResponse refusal = ScriptedResponse::json(
        400, R"({"error":{"message":"Unrecognized request argument supplied: stream_options"}})");
    // Only one refusal is queued, so the repeated request falls through to the default answer and
    // succeeds.
    server.enqueue("POST", path + "/chat/completions", refusal);
    const Configuration configuration = Configuration::ollama(server.url(path).toString());
    const test::CollectedStream first = send(configuration, {}, QJsonArray{});
    EXPECT_EQ(first.events, (QList<StreamEvent>{StreamEvent::text("Hi"), StreamEvent::done("stop")}));
    EXPECT_EQ(first.error, std::nullopt);
    // This send uses a new service object, so the refusal has to be remembered outside the first
    // one.
    const test::CollectedStream second = send(configuration, {}, QJsonArray{});
    EXPECT_EQ(second.error, std::nullopt);

    const QList<test::RecordedRequest> sent = server.requests();
    // Two sends make three requests: one with the option, its repeat without, and the second send,
    // which leaves the option out from the start.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_TRUE(asksForUsage(sent[0]));
    EXPECT_FALSE(asksForUsage(sent[1]));
    EXPECT_FALSE(sent[1].body.contains("stream_options"));
    EXPECT_FALSE(asksForUsage(sent[2]));
}

TEST_F(OpenAICompatibleServiceTest, A400ForAnotherReasonIsTheProvidersAnswerAndRemembersNothing) {
    const QString path = QStringLiteral("/strict/v1");
    const ScriptedResponse tooLong = ScriptedResponse::json(
        400, R"({"error":{"message":"This model's maximum context length is 8192 tokens."}})");
    // Queued twice because the first send uses up both: one for the request with "stream_options"
    // and one for the repeat without it. As the repeat fails too, the option was not to blame, and
    // the caller gets the provider's own message.
    server.enqueue("POST", path + "/chat/completions", tooLong);
    server.enqueue("POST", path + "/chat/completions", tooLong);
    const Configuration configuration = Configuration::ollama(server.url(path).toString());
    const test::CollectedStream refused = send(configuration, {}, QJsonArray{});
    EXPECT_TRUE(refused.events.isEmpty());
    EXPECT_EQ(refused.error,
              StreamError(ServiceError::apiError(
                  400, QStringLiteral("This model's maximum context length is 8192 tokens."))));
    // Still unknown, so asked again; the 200 tells it is taken, and a later 400
    // is answered as it stands.
    EXPECT_EQ(send(configuration, {}, QJsonArray{}).error, std::nullopt);
    server.enqueue("POST", path + "/chat/completions", tooLong);
    EXPECT_EQ(send(configuration, {}, QJsonArray{}).error->serviceError()->statusCode, 400);

    const QList<test::RecordedRequest> sent = server.requests();
    // The first send makes two requests, the second one, and the third one as well: once the
    // endpoint has accepted the option, a 400 no longer leads to a repeat.
    ASSERT_EQ(sent.size(), 4);
    EXPECT_TRUE(asksForUsage(sent[0]));
    EXPECT_FALSE(asksForUsage(sent[1]));
    EXPECT_TRUE(asksForUsage(sent[2]));
    EXPECT_TRUE(asksForUsage(sent[3]));
}

TEST_F(OpenAICompatibleServiceTest, ABaseThatAlreadyNamesTheEndpointGetsItTwice) {
    // The endpoint path is appended whatever the base ends with, so a base must stop at the
    // version part, as in "/v1".
    send(Configuration::ollama(server.url(QStringLiteral("/v1/chat/completions")).toString()), {},
         QJsonArray{});
    ASSERT_TRUE(server.lastRequest().has_value());
    EXPECT_EQ(server.lastRequest()->path, "/v1/chat/completions/chat/completions");
}

TEST_F(OpenAICompatibleServiceTest, ABodyThatCannotBeWrittenIsNotSent) {
    // JSON has no way to write NaN, so the whole request is expected to fail with invalidResponse
    // before anything is sent, and not to go out with the value replaced.
    const QJsonArray tools{QJsonObject{{"type", "function"}, {"weight", std::nan("")}}};
    const test::CollectedStream result = send(Configuration::ollama(base()), {}, tools);
    EXPECT_EQ(result.error, StreamError(ServiceError::invalidResponse()));
    EXPECT_FALSE(server.waitForRequests(1, 100));
}

} // namespace
} // namespace tolva
