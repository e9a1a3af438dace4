#include "engine/provider_servers.h"
#include "providers/connection_monitor.h"
#include "providers/multi_provider_ai_service.h"
#include "providers/network_path_source.h"
#include "providers/ollama_model_discovery.h"
#include "providers/tool_call_merger.h"
#include "support/event_wait.h"
#include "support/fixtures.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <chrono>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedChunk;
using test::ScriptedResponse;
using namespace std::chrono_literals;

// ---- a model turn as the agent loop sees it ----

struct Turn {
    QString text;
    ToolCallMerger toolCalls;
    QStringList finishReasons;
    std::optional<StreamError> error;
};

QCoro::Task<Turn> collect(EventStream stream) {
    Turn turn;
    for (;;) {
        auto item = co_await stream.next();
        if (!item) {
            turn.error = item.error();
            break;
        }
        if (!*item) {
            break;
        }
        const StreamEvent& event = **item;
        if (const auto* text = event.asText()) {
            turn.text += text->text;
        } else if (const auto* done = event.asDone()) {
            turn.finishReasons.append(done->finishReason);
        }
        turn.toolCalls.add(event);
    }
    co_return turn;
}

Turn drain(EventStream stream) {
    return QCoro::waitFor(collect(std::move(stream)));
}

// ---- the scripted conversation ----

const QString kSystem = QStringLiteral("You are Tolva, a coding agent.");
const QString kQuestion = QStringLiteral("What does README.md say?");
const QString kToolResult = QStringLiteral("# Tolva\nA desktop coding agent.");
const QString kAnswer = QStringLiteral("README.md describes Tolva, a desktop coding agent.");

QJsonArray readFileTool() {
    return QJsonDocument::fromJson(R"([{"type":"function","function":{"name":"read_file",
        "description":"Read a file of the project","parameters":{"type":"object","properties":{"path":{
        "type":"string","description":"Path relative to the project","minLength":1}},"required":["path"],
        "additionalProperties":false}}}])")
        .array();
}

QList<Message> firstTurn() {
    return {Message::make(Message::Role::system, kSystem), Message::make(Message::Role::user, kQuestion)};
}

// The conversation after the first answer: the assistant's text and calls, and
// the tool's result for the call.
QList<Message> secondTurn(const Turn& first) {
    QList<Message> messages = firstTurn();
    const QList<ToolCall> calls = first.toolCalls.toolCalls();
    messages.append(Message::make(Message::Role::assistant, first.text, std::nullopt, calls));
    messages.append(Message::make(Message::Role::tool, kToolResult, calls.value(0).id));
    return messages;
}

// ---- each provider's wire format ----

const QByteArray kOpenAITurn1 =
    R"(data: {"id":"chatcmpl-A1","object":"chat.completion.chunk","created":1767225600,"model":"gpt-5.2","choices":[{"index":0,"delta":{"role":"assistant","content":"Let me "},"finish_reason":null}]}

data: {"id":"chatcmpl-A1","object":"chat.completion.chunk","created":1767225600,"model":"gpt-5.2","choices":[{"index":0,"delta":{"content":"read it."},"finish_reason":null}]}

data: {"id":"chatcmpl-A1","object":"chat.completion.chunk","created":1767225600,"model":"gpt-5.2","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_abc123","type":"function","function":{"name":"read_file","arguments":""}}]},"finish_reason":null}]}

data: {"id":"chatcmpl-A1","object":"chat.completion.chunk","created":1767225600,"model":"gpt-5.2","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"path\":"}}]},"finish_reason":null}]}

data: {"id":"chatcmpl-A1","object":"chat.completion.chunk","created":1767225600,"model":"gpt-5.2","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"README.md\"}"}}]},"finish_reason":null}]}

data: {"id":"chatcmpl-A1","object":"chat.completion.chunk","created":1767225600,"model":"gpt-5.2","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]}

data: [DONE]

)";

const QByteArray kOpenAITurn2 =
    R"(data: {"id":"chatcmpl-A2","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"role":"assistant","content":"README.md describes Tolva, "},"finish_reason":null}]}

data: {"id":"chatcmpl-A2","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"a desktop coding agent."},"finish_reason":null}]}

data: {"id":"chatcmpl-A2","object":"chat.completion.chunk","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]}

data: [DONE]

)";

const QByteArray kOpenRouterTurn1 = R"(: OPENROUTER PROCESSING

data: {"id":"gen-1","provider":"Anthropic","model":"anthropic/claude-sonnet-5","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"role":"assistant","content":"Let me read it."},"finish_reason":null,"native_finish_reason":null}]}

data: {"id":"gen-1","provider":"Anthropic","model":"anthropic/claude-sonnet-5","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"role":"assistant","content":"","tool_calls":[{"index":0,"id":"call_or_1","type":"function","function":{"name":"read_file","arguments":""}}]},"finish_reason":null}]}

data: {"id":"gen-1","provider":"Anthropic","model":"anthropic/claude-sonnet-5","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"role":"assistant","content":"","tool_calls":[{"index":0,"type":"function","function":{"arguments":"{\"path\":\"README.md\"}"}}]},"finish_reason":null}]}

data: {"id":"gen-1","provider":"Anthropic","model":"anthropic/claude-sonnet-5","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":"tool_calls","native_finish_reason":"tool_use"}]}

data: {"id":"gen-1","object":"chat.completion.chunk","choices":[],"usage":{"prompt_tokens":120,"completion_tokens":40,"total_tokens":160}}

data: [DONE]

)";

const QByteArray kOpenRouterTurn2 = R"(: OPENROUTER PROCESSING

data: {"id":"gen-2","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"role":"assistant","content":"README.md describes Tolva, a desktop coding agent."},"finish_reason":null}]}

data: {"id":"gen-2","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":"stop","native_finish_reason":"end_turn"}]}

data: [DONE]

)";

const QByteArray kOllamaTurn1 =
    R"(data: {"id":"chatcmpl-417","object":"chat.completion.chunk","created":1767225600,"model":"qwen2.5-coder:7b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"role":"assistant","content":"Let me read it."},"finish_reason":null}]}

data: {"id":"chatcmpl-417","object":"chat.completion.chunk","created":1767225600,"model":"qwen2.5-coder:7b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"role":"assistant","content":"","tool_calls":[{"id":"call_ol_1","index":0,"type":"function","function":{"name":"read_file","arguments":"{\"path\":\"README.md\"}"}}]},"finish_reason":null}]}

data: {"id":"chatcmpl-417","object":"chat.completion.chunk","created":1767225600,"model":"qwen2.5-coder:7b","system_fingerprint":"fp_ollama","choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":"tool_calls"}]}

data: [DONE]

)";

const QByteArray kOllamaTurn2 =
    R"(data: {"id":"chatcmpl-418","object":"chat.completion.chunk","model":"qwen2.5-coder:7b","choices":[{"index":0,"delta":{"role":"assistant","content":"README.md describes Tolva, a desktop coding agent."},"finish_reason":null}]}

data: {"id":"chatcmpl-418","object":"chat.completion.chunk","model":"qwen2.5-coder:7b","choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":"stop"}]}

data: [DONE]

)";

const QByteArray kAnthropicTurn1 = R"(event: message_start
data: {"type":"message_start","message":{"id":"msg_01","type":"message","role":"assistant","model":"claude-opus-4-8","content":[],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":120,"output_tokens":1}}}

event: content_block_start
data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}}

event: ping
data: {"type": "ping"}

event: content_block_delta
data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Let me "}}

event: content_block_delta
data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"read it."}}

event: content_block_stop
data: {"type":"content_block_stop","index":0}

event: content_block_start
data: {"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_01A","name":"read_file","input":{}}}

event: content_block_delta
data: {"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":""}}

event: content_block_delta
data: {"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"path\": "}}

event: content_block_delta
data: {"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"\"README.md\"}"}}

event: content_block_stop
data: {"type":"content_block_stop","index":1}

event: message_delta
data: {"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":40}}

event: message_stop
data: {"type":"message_stop"}

)";

const QByteArray kAnthropicTurn2 = R"(event: message_start
data: {"type":"message_start","message":{"id":"msg_02","type":"message","role":"assistant","model":"claude-opus-4-8","content":[],"stop_reason":null,"usage":{"input_tokens":180,"output_tokens":1}}}

event: content_block_start
data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}}

event: content_block_delta
data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"README.md describes Tolva, "}}

event: content_block_delta
data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a desktop coding agent."}}

event: content_block_stop
data: {"type":"content_block_stop","index":0}

event: message_delta
data: {"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":12}}

event: message_stop
data: {"type":"message_stop"}

)";

const QByteArray kGeminiTurn1 =
    R"(data: {"candidates": [{"content": {"parts": [{"text": "Let me read it."}],"role": "model"},"index": 0}],"usageMetadata": {"promptTokenCount": 80,"candidatesTokenCount": 4,"totalTokenCount": 84},"modelVersion": "gemini-3-pro"}

data: {"candidates": [{"content": {"parts": [{"functionCall": {"name": "read_file","args": {"path": "README.md"}},"thoughtSignature": "CiQBjz1rX+/7yQ2Xk0wTzPq4u9Ev/ZLMBfvAeYx1oq8Gq+3XL8Iy=="}],"role": "model"},"finishReason": "STOP","index": 0}],"usageMetadata": {"promptTokenCount": 80,"candidatesTokenCount": 20,"totalTokenCount": 100},"modelVersion": "gemini-3-pro"}

)";

const QByteArray kGeminiTurn2 =
    R"(data: {"candidates": [{"content": {"parts": [{"text": "README.md describes Tolva, "}],"role": "model"},"index": 0}],"modelVersion": "gemini-3-pro"}

data: {"candidates": [{"content": {"parts": [{"text": "a desktop coding agent."}],"role": "model"},"finishReason": "STOP","index": 0}],"usageMetadata": {"promptTokenCount": 120,"candidatesTokenCount": 12,"totalTokenCount": 132},"modelVersion": "gemini-3-pro"}

)";

// ---- a fake local server's native API ----

const QByteArray kOllamaTags =
    R"({"models":[{"name":"qwen2.5-coder:7b","model":"qwen2.5-coder:7b","size":4683087332,"details":{"family":"qwen2"}}]})";
const QByteArray kOllamaShow =
    R"({"details":{"family":"qwen2"},"model_info":{"general.architecture":"qwen2","qwen2.context_length":32768},"capabilities":["completion","tools"]})";

ScriptedResponse nativeOllama(const RecordedRequest& request) {
    if (request.path == u"/api/tags") {
        return ScriptedResponse::json(200, kOllamaTags);
    }
    if (request.path == u"/api/show") {
        return ScriptedResponse::json(200, kOllamaShow);
    }
    return ScriptedResponse::json(404, R"({"error":"not found"})");
}

// Every provider's base address on the one server, as a user with a proxy
// would configure it.
QString basePath(AIProvider provider) {
    return test::ProviderServers::basePath(provider);
}

void storeTestKeys(KeychainStorage& keychain) {
    keychain.set(QStringLiteral("AnthropicAPIKey"), QStringLiteral("sk-ant-test"));
    keychain.set(QStringLiteral("OpenAIAPIKey"), QStringLiteral("sk-openai-test"));
    keychain.set(QStringLiteral("GoogleAPIKey"), QStringLiteral("g-test"));
    keychain.set(QStringLiteral("OpenRouterAPIKey"), QStringLiteral("sk-or-test"));
}

void pointBasesAt(AIModelRegistry& registry, const LoopbackHttpServer& server) {
    for (const AIProvider provider : allProviders()) {
        registry.updateProviderConfiguration(provider, std::nullopt,
                                             server.url(basePath(provider)).toString());
    }
}

// ---- golden requests ----

QJsonObject golden(const QString& name) {
    QFile file(test::fixturePath(QStringLiteral("providers/")) + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString pretty(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

void expectMatchesGolden(const RecordedRequest& request, const QString& name) {
    SCOPED_TRACE(name.toStdString());
    const QJsonObject expected = golden(name);
    EXPECT_EQ(request.method, expected.value("method").toString());
    EXPECT_EQ(request.path, expected.value("path").toString());
    EXPECT_EQ(request.query, expected.value("query").toString());
    const QJsonObject headers = expected.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        EXPECT_EQ(QString::fromUtf8(request.header(it.key().toUtf8())), it.value().toString())
            << it.key().toStdString();
    }
    for (const QJsonValue& absent : expected.value("absentHeaders").toArray()) {
        EXPECT_FALSE(request.hasHeader(absent.toString().toUtf8())) << absent.toString().toStdString();
    }
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body, expected.value("body").toObject())
        << "sent:\n"
        << pretty(body).toStdString() << "expected:\n"
        << pretty(expected.value("body").toObject()).toStdString();
}

QList<RecordedRequest> requestsTo(const LoopbackHttpServer& server, const QString& path) {
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : server.requests()) {
        if (request.path == path) {
            matching.append(request);
        }
    }
    return matching;
}

// ---- fixture ----

class MultiProviderAIServiceTest : public ::testing::Test {
protected:
    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    InMemoryKeychain backend;
    KeychainStorage keychain{backend};
    LoopbackHttpServer server;

    void SetUp() override { server.setHandler(nativeOllama); }

    // A registry past its first start whose every base address, the local
    // server's included, is the loopback server.
    std::unique_ptr<AIModelRegistry> makeRegistry() {
        auto registry = std::make_unique<AIModelRegistry>(defaults, keychain);
        // The stored keys come from the keychain's worker.
        EXPECT_TRUE(test::waitUntil([&] { return registry->keysLoaded(); }));
        pointBasesAt(*registry, server);
        return registry;
    }
};

struct ProviderRun {
    AIProvider kind;
    const char* fixture;
    std::optional<QString> modelID; // none: the discovered local model
    QByteArray turn1;
    QByteArray turn2;
    QString callID; // a pattern for providers that make their own ids
};

// The requests of each provider are pinned whole in goldens. A temperature is
// stored, so they show which models take it (OpenRouter's, the local one) and
// which refuse any but their own and are sent none (GPT-5.2, GPT-5.3 Codex).
TEST(MultiProviderAIServiceRoutingTest, ATwoTurnToolConversationStreamsAlikeThroughEveryProvider) {
    const ProviderRun runs[] = {
        {AIProvider::openAI, "openai", QStringLiteral("gpt-5.2"), kOpenAITurn1, kOpenAITurn2,
         "^call_abc123$"},
        {AIProvider::openAI, "openai-codex", QStringLiteral("gpt-5.3-codex"), kOpenAITurn1, kOpenAITurn2,
         "^call_abc123$"},
        {AIProvider::openRouter, "openrouter", QStringLiteral("anthropic/claude-sonnet-5"), kOpenRouterTurn1,
         kOpenRouterTurn2, "^call_or_1$"},
        {AIProvider::ollama, "ollama", std::nullopt, kOllamaTurn1, kOllamaTurn2, "^call_ol_1$"},
        {AIProvider::anthropic, "anthropic", QStringLiteral("claude-opus-4-8"), kAnthropicTurn1,
         kAnthropicTurn2, "^toolu_01A$"},
        {AIProvider::google, "gemini", QStringLiteral("gemini-3-pro"), kGeminiTurn1, kGeminiTurn2,
         "^gemini_call_0_[0-9A-Fa-f]{8}$"},
    };
    // Requests read the setting from the standard defaults afresh each time.
    UserDefaults::standard().set(QStringLiteral("ModelTemperature"), 0.7);
    const auto forget =
        qScopeGuard([] { UserDefaults::standard().remove(QStringLiteral("ModelTemperature")); });
    for (const ProviderRun& run : runs) {
        SCOPED_TRACE(run.fixture);
        test::TemporaryHome runHome;
        UserDefaults runDefaults(runHome.file(QStringLiteral("defaults.json")));
        InMemoryKeychain runBackend;
        KeychainStorage runKeychain(runBackend);
        storeTestKeys(runKeychain);
        LoopbackHttpServer runServer;
        runServer.setHandler(nativeOllama);
        AIModelRegistry registry(runDefaults, runKeychain);
        // The stored keys come from the keychain's worker; on a busy machine
        // they may not have arrived when the provider is chosen.
        ASSERT_TRUE(test::waitUntil([&] { return registry.keysLoaded(); }));
        pointBasesAt(registry, runServer);
        MultiProviderAIService service(registry, runDefaults);
        ASSERT_EQ(QCoro::waitFor(service.refreshOllamaModels()), 1);

        service.selectProvider(run.kind);
        if (run.modelID) {
            service.selectModel(*registry.getModel(*run.modelID));
        }
        ASSERT_TRUE(service.isConfigured());
        ASSERT_TRUE(service.currentModel().has_value());
        const QString chatPath =
            golden(QStringLiteral("%1-turn1.json").arg(run.fixture)).value("path").toString();
        // Small pieces, so events and lines are cut across reads.
        runServer.enqueue("POST", chatPath,
                          ScriptedResponse::sse(run.turn1, 61).withFraming(test::BodyFraming::chunked));
        runServer.enqueue("POST", chatPath,
                          ScriptedResponse::sse(run.turn2, 61).withFraming(test::BodyFraming::chunked));

        const Turn first = drain(service.streamMessage(firstTurn(), readFileTool()));
        ASSERT_FALSE(first.error.has_value()) << first.error->description().toStdString();
        EXPECT_EQ(first.text, QStringLiteral("Let me read it."));
        EXPECT_EQ(first.finishReasons, QStringList{QStringLiteral("tool_calls")});
        const auto calls = first.toolCalls.calls();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].index, 0);
        EXPECT_TRUE(QRegularExpression(run.callID).match(calls[0].id).hasMatch())
            << calls[0].id.toStdString();
        EXPECT_EQ(calls[0].name, QStringLiteral("read_file"));
        EXPECT_EQ(QJsonDocument::fromJson(calls[0].arguments.toUtf8()).object(),
                  (QJsonObject{{QStringLiteral("path"), QStringLiteral("README.md")}}));

        const Turn second = drain(service.streamMessage(secondTurn(first), readFileTool()));
        ASSERT_FALSE(second.error.has_value()) << second.error->description().toStdString();
        EXPECT_EQ(second.text, kAnswer);
        EXPECT_EQ(second.finishReasons, QStringList{QStringLiteral("stop")});
        EXPECT_TRUE(second.toolCalls.isEmpty());

        const auto sent = requestsTo(runServer, chatPath);
        ASSERT_EQ(sent.size(), 2);
        expectMatchesGolden(sent[0], QStringLiteral("%1-turn1.json").arg(run.fixture));
        expectMatchesGolden(sent[1], QStringLiteral("%1-turn2.json").arg(run.fixture));
        if (run.kind == AIProvider::google) {
            // Byte for byte: the model refuses its own call replayed without it.
            EXPECT_TRUE(sent[1].body.contains(
                R"({"args":{"path":"README.md"},"name":"read_file"},"thoughtSignature":"CiQBjz1rX+/7yQ2Xk0wTzPq4u9Ev/ZLMBfvAeYx1oq8Gq+3XL8Iy=="})"))
                << sent[1].body.toStdString();
        }
    }
}

TEST_F(MultiProviderAIServiceTest, StoredSelectionIsReadOnceAndRepairedNeverReported) {
    auto registry = makeRegistry();
    {
        MultiProviderAIService fresh(*registry, defaults);
        EXPECT_EQ(fresh.currentProvider(), AIProvider::anthropic);
        EXPECT_EQ(fresh.currentModel()->id, QStringLiteral("claude-opus-4-8"));
        EXPECT_EQ(fresh.availableModels().size(), 4);
        EXPECT_FALSE(fresh.isConfigured());
        QSignalSpy configured(&fresh, &MultiProviderAIService::isConfiguredChanged);
        registry->setAPIKey(QStringLiteral("sk-ant-test"), AIProvider::anthropic);
        fresh.refreshModels();
        EXPECT_TRUE(fresh.isConfigured());
        EXPECT_EQ(configured.count(), 1);
    }

    defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("gemini"));
    EXPECT_EQ(MultiProviderAIService(*registry, defaults).currentProvider(), AIProvider::anthropic);

    // A stored model of another provider gives way to the provider's default,
    // and the next save overwrites it.
    defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("openai"));
    defaults.set(QStringLiteral("CurrentAIModel"), QStringLiteral("claude-sonnet-5"));
    MultiProviderAIService repaired(*registry, defaults);
    EXPECT_EQ(repaired.currentProvider(), AIProvider::openAI);
    EXPECT_EQ(repaired.currentModel()->id, QStringLiteral("gpt-5.2"));
    EXPECT_EQ(defaults.string(QStringLiteral("CurrentAIModel")), QStringLiteral("claude-sonnet-5"));
    repaired.saveConfiguration();
    EXPECT_EQ(defaults.string(QStringLiteral("CurrentAIModel")), QStringLiteral("gpt-5.2"));

    // Instances never observe each other.
    MultiProviderAIService other(*registry, defaults);
    repaired.selectProvider(AIProvider::google);
    EXPECT_EQ(other.currentProvider(), AIProvider::openAI);
    EXPECT_EQ(defaults.string(QStringLiteral("CurrentAIProvider")), QStringLiteral("google"));
    EXPECT_EQ(defaults.string(QStringLiteral("CurrentAIModel")), QStringLiteral("gemini-3-pro"));
}

// The connection check asks the provider in use at its own address, and none
// that is not set up: a local-only user is never told a cloud service is down.
TEST_F(MultiProviderAIServiceTest, TheHealthProbeFollowsTheProviderInUseAndSkipsAnUnconfiguredOne) {
    class StillPath final : public NetworkPathSource {
    public:
        void start() override {}
    };
    auto registry = makeRegistry();
    MultiProviderAIService service(*registry, defaults);
    ASSERT_FALSE(service.isConfigured());
    EXPECT_EQ(service.healthProbeURL(), std::nullopt);

    ManualClock clock;
    ConnectionMonitor monitor(std::make_unique<StillPath>(), clock, ConnectionMonitor::defaultProbeURL());
    monitor.followProvider(service);
    EXPECT_EQ(monitor.probeURL(), std::nullopt);
    QSignalSpy finished(&monitor, &ConnectionMonitor::healthCheckFinished);
    // The probes the server has had; the discovery the service started may
    // reach it at any moment.
    const auto probes = [&] {
        qsizetype sent = 0;
        for (const test::RecordedRequest& request : server.requests()) {
            sent += request.method == QStringLiteral("HEAD") && request.path == QStringLiteral("/v1/models")
                        ? 1
                        : 0;
        }
        return sent;
    };
    monitor.checkAPIHealth();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(monitor.status(), ConnectionMonitor::Status::connected());
    EXPECT_EQ(probes(), 0);

    // The local server needs no key: it is asked where it listens.
    service.selectProvider(AIProvider::ollama);
    ASSERT_TRUE(service.isConfigured());
    EXPECT_EQ(monitor.probeURL(), server.url(QStringLiteral("/v1/models")));
    monitor.checkAPIHealth();
    ASSERT_TRUE(finished.wait(test::hangBoundMs()));
    // The local models are discovered beside it; the probe is the one HEAD.
    EXPECT_EQ(probes(), 1);
    EXPECT_NE(monitor.status().kind, ConnectionMonitor::Status::Kind::degraded);
}

TEST_F(MultiProviderAIServiceTest, FailuresBeforeSendingComeBackOnTheFirstReadAndSendNothing) {
    storeTestKeys(keychain);
    auto registry = makeRegistry();
    server.setHandler([](const RecordedRequest& request) {
        return request.path == u"/api/tags" ? ScriptedResponse::json(200, R"({"models":[]})")
                                            : ScriptedResponse::json(404, "{}");
    });
    MultiProviderAIService service(*registry, defaults);
    EXPECT_EQ(QCoro::waitFor(service.refreshOllamaModels()), 0);
    service.selectProvider(AIProvider::ollama);
    EXPECT_EQ(service.currentModel(), std::nullopt);
    EXPECT_FALSE(defaults.contains(QStringLiteral("CurrentAIModel")));

    const Turn noModel = drain(service.streamMessage(firstTurn(), readFileTool()));
    ASSERT_TRUE(noModel.error.has_value());
    EXPECT_EQ(noModel.error->description(), QStringLiteral("No AI model selected"));

    // A malformed configured base fails the request; it never goes elsewhere.
    for (const AIProvider provider : {AIProvider::openAI, AIProvider::anthropic, AIProvider::google}) {
        SCOPED_TRACE(rawValue(provider).toStdString());
        ProviderConfiguration config = *registry->getProviderConfig(provider);
        config.baseURL = QStringLiteral("http://[::1");
        const Turn bad = drain(MultiProviderAIService::routedStream(
            firstTurn(), *registry->defaultModel(provider), config, std::nullopt));
        ASSERT_TRUE(bad.error.has_value());
        ASSERT_NE(bad.error->urlError(), nullptr) << bad.error->description().toStdString();
        EXPECT_EQ(bad.error->urlError()->code, URLError::Code::badURL);
    }
    for (const RecordedRequest& request : server.requests()) {
        EXPECT_TRUE(request.path.startsWith(u"/api/")) << request.path.toStdString();
    }
}

TEST_F(MultiProviderAIServiceTest, ToolsGoOnlyToModelsThatTakeThemAndSideRequestsSendNone) {
    storeTestKeys(keychain);
    auto registry = makeRegistry();
    server.enqueue("POST", "/v1/chat/completions", ScriptedResponse::sse(kOpenAITurn2));

    EnhancedAIModel noTools = *registry->getModel(QStringLiteral("gpt-5.2"));
    noTools.capabilities.supportsTools = false;
    QJsonArray twentyTools;
    for (int i = 0; i < 20; ++i) {
        QJsonObject tool = readFileTool().first().toObject();
        tool["function"] =
            QJsonObject{{"name", QStringLiteral("tool_%1").arg(i)}, {"parameters", QJsonObject{}}};
        twentyTools.append(tool);
    }
    const Turn plain = drain(MultiProviderAIService::routedStream(
        firstTurn(), noTools, *registry->getProviderConfig(AIProvider::openAI), twentyTools));
    EXPECT_EQ(plain.text, kAnswer);
    const QJsonObject plainBody =
        QJsonDocument::fromJson(requestsTo(server, "/v1/chat/completions").value(0).body).object();
    EXPECT_FALSE(plainBody.contains("tools"));
    EXPECT_FALSE(plainBody.contains("tool_choice"));

    // A side request to a chat-completions model offers no tools either, not the whole catalogue.
    server.enqueue("POST", "/v1/chat/completions", ScriptedResponse::sse(kOpenAITurn2));
    drain(MultiProviderAIService::streamForModel(firstTurn(), *registry->getModel("gpt-5.2"), *registry));
    const QJsonObject sideChat =
        QJsonDocument::fromJson(requestsTo(server, "/v1/chat/completions").value(1).body).object();
    EXPECT_EQ(sideChat.value("model").toString(), QStringLiteral("gpt-5.2"));
    EXPECT_FALSE(sideChat.contains("tools"));

    // A model the catalogue lacks goes out as it was handed, never as another
    // provider's model: a local one to the local server, a cloud one of a
    // provider without a key nowhere.
    server.enqueue("POST", "/v1/chat/completions", ScriptedResponse::sse(kOpenAITurn2));
    const EnhancedAIModel local =
        OllamaModelDiscovery::discoveredModel(QStringLiteral("not-yet-listed"), OllamaModelDiscovery::Info{});
    const Turn side = drain(MultiProviderAIService::streamForModel(firstTurn(), local, *registry));
    EXPECT_EQ(side.finishReasons, QStringList{QStringLiteral("stop")});
    const auto chatRequests = requestsTo(server, "/v1/chat/completions");
    ASSERT_EQ(chatRequests.size(), 3);
    EXPECT_EQ(QJsonDocument::fromJson(chatRequests[2].body).object().value("model").toString(),
              QStringLiteral("not-yet-listed"));
    registry->setAPIKey(QString(), AIProvider::google);
    const Turn unkeyed = drain(
        MultiProviderAIService::streamForModel(firstTurn(), *registry->getModel("gemini-3-pro"), *registry));
    ASSERT_TRUE(unkeyed.error.has_value());
    EXPECT_EQ(unkeyed.error->description(), QStringLiteral("AI provider not configured"));
    EXPECT_TRUE(requestsTo(server, "/v1/messages").isEmpty());
}

TEST_F(MultiProviderAIServiceTest, LocalDiscoveryPublishesOnlyTheNewestAnswerAndOnlyToALiveService) {
    auto registry = makeRegistry();
    MultiProviderAIService service(*registry, defaults);
    ASSERT_EQ(QCoro::waitFor(service.refreshOllamaModels()), 1);
    ASSERT_EQ(registry->getModels(AIProvider::ollama).size(), 1);

    // An unreachable server changes nothing.
    registry->updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                          QStringLiteral("http://127.0.0.1:1/v1"));
    EXPECT_EQ(QCoro::waitFor(service.refreshOllamaModels()), std::nullopt);
    EXPECT_EQ(registry->getModels(AIProvider::ollama).size(), 1);

    // Two overlapping refreshes: the older answers last and must not win.
    LoopbackHttpServer slow;
    ScriptedResponse slowTags = ScriptedResponse::json(200, R"({"models":[{"name":"old-model"}]})");
    slowTags.chunks = {ScriptedChunk{slowTags.body(), 400ms}};
    slow.enqueue("GET", "/api/tags", slowTags);
    LoopbackHttpServer fast;
    fast.enqueue("GET", "/api/tags", ScriptedResponse::json(200, R"({"models":[{"name":"new-model"}]})"));
    registry->updateProviderConfiguration(AIProvider::ollama, std::nullopt, slow.url("/v1").toString());
    auto older = service.refreshOllamaModels();
    registry->updateProviderConfiguration(AIProvider::ollama, std::nullopt, fast.url("/v1").toString());
    auto newer = service.refreshOllamaModels();
    EXPECT_EQ(QCoro::waitFor(newer), 1);
    EXPECT_EQ(QCoro::waitFor(older), 1);
    ASSERT_EQ(registry->getModels(AIProvider::ollama).size(), 1);
    EXPECT_EQ(registry->getModels(AIProvider::ollama).first().id, QStringLiteral("new-model"));

    // The discovery a service starts does not outlive it.
    registry->replaceModels(AIProvider::ollama, {});
    LoopbackHttpServer stalled;
    ScriptedResponse late = ScriptedResponse::json(200, kOllamaTags);
    late.chunks = {ScriptedChunk{late.body(), 300ms}};
    stalled.enqueue("GET", "/api/tags", late); // the constructor's discovery
    stalled.enqueue("GET", "/api/tags", late); // selectProvider's
    stalled.setHandler(nativeOllama);
    registry->updateProviderConfiguration(AIProvider::ollama, std::nullopt, stalled.url("/v1").toString());
    auto doomed = std::make_unique<MultiProviderAIService>(*registry, defaults);
    doomed->selectProvider(AIProvider::ollama);
    ASSERT_TRUE(stalled.waitForRequests(2));
    doomed.reset();
    // Both lists were still on their way: they are cancelled with the service, and
    // no model question follows.
    QTest::qWait(500);
    EXPECT_EQ(stalled.requests().size(), 2);
    EXPECT_TRUE(registry->getModels(AIProvider::ollama).isEmpty());
}

} // namespace
} // namespace tolva
