/*
 * Runs model discovery against a scripted HTTP server on the loopback interface and checks both
 * the models that come back and the requests that were sent. A discovery asks GET /api/tags for
 * the names, then POSTs to /api/show for one name after another, in list order, to learn context
 * length and capabilities. The first tests call the parsing helpers with no server; the later ones
 * block on the coroutine through discover(), or leave it waiting to see what ends it. An empty
 * optional means that no list could be had, while an empty list means that the server has no
 * models.
 */
#include "providers/ollama_model_discovery.h"
#include "support/loopback_http_server.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonDocument>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string_view>

namespace tolva {
namespace {

using OllamaModelDiscovery::Info;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;

// The "/api/tags" answer of a server with three entries, one of them broken.
const QByteArray kTags = R"({"models":[
  {"name":"qwen2.5-coder:7b","model":"qwen2.5-coder:7b","modified_at":"2025-05-01T10:00:00Z","size":4683087332,
   "digest":"2b0496514337","details":{"format":"gguf","family":"qwen2","parameter_size":"7.6B","quantization_level":"Q4_K_M"}},
  {"model":"nameless:latest","size":1},
  {"name":"llava:13b","model":"llava:13b","size":8011256494,"details":{"family":"llama","families":["llama","clip"]}}
]})";

// "/api/show" answers in the server's real shape (trimmed).
const QByteArray kShowQwen =
    R"({"license":"Apache License","modelfile":"FROM qwen","parameters":"stop \"<|im_end|>\"",
  "template":"{{ .System }}","details":{"family":"qwen2","parameter_size":"7.6B"},
  "model_info":{"general.architecture":"qwen2","general.parameter_count":7615616512,
    "qwen2.attention.head_count":28,"qwen2.context_length":32768,"qwen2.embedding_length":3584},
  "capabilities":["completion","tools"],"modified_at":"2025-05-01T10:00:00Z"})";
// The image size of 336 sorts ahead of "llama.context_length", so a parser that took the first
// number would give 336 and not 4096. The capabilities have vision without tools, the reverse of
// the answer above, so answers given to the wrong model show up.
const QByteArray kShowLlava = R"({"details":{"family":"llama"},
  "model_info":{"clip.vision.image_size":336,"llama.context_length":4096,"llama.block_count":40},
  "capabilities":["completion","vision"]})";

// A body that is no JSON object, or has no string under "model", gives an empty string, which
// matches no model name in the handler below.
QString requestedModel(const RecordedRequest& request) {
    return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("model")).toString();
}

// QCoro::waitFor runs a nested event loop, so network replies still arrive while the test blocks.
// The owner lives in this frame until the result is there, so it cannot end the discovery early.
std::optional<QList<EnhancedAIModel>> discover(const QString& base) {
    QObject owner;
    return QCoro::waitFor(OllamaModelDiscovery::discoverModels(base, &owner));
}

TEST(OllamaModelDiscoveryTest, TheNativeRootDropsBlanksSlashesAndTheFinalV1) {
    const std::pair<std::optional<QString>, const char*> cases[] = {
        {std::nullopt, "http://localhost:11434"},
        {QString(), "http://localhost:11434"},
        {QStringLiteral("http://localhost:11434/v1/"), "http://localhost:11434"},
        {QStringLiteral("  http://box:11434/v1/ \n"), "http://box:11434"},
        {QStringLiteral("http://box:11434//"), "http://box:11434"},
        {QStringLiteral("http://box/ollama/V1"), "http://box/ollama/V1"},
    };
    for (const auto& [base, root] : cases) {
        EXPECT_EQ(OllamaModelDiscovery::nativeAPIRoot(base), QString::fromLatin1(root)) << root;
    }
}

TEST(OllamaModelDiscoveryTest, ShowAnswersGiveCapabilitiesAndContextLength) {
    const auto info = [](const char* json) {
        return OllamaModelDiscovery::parseShowResponse(QJsonDocument::fromJson(json).object());
    };
    // Info holds tools, vision and context length in that order; 8192 is the length used when the
    // answer gives no usable one.
    EXPECT_EQ(info(R"({"capabilities":["tools","completion"]})"), (Info{true, false, 8192}));
    EXPECT_EQ(info(R"({"capabilities":["vision","completion"]})"), (Info{false, true, 8192}));
    // The capabilities must be an array, so a bare string counts as none, even when it reads
    // "tools".
    EXPECT_EQ(info(R"({"capabilities":"tools"})"), (Info{false, false, 8192}));
    EXPECT_EQ(info(R"({"capabilities":["Tools"]})"), (Info{false, false, 8192}));
    // One element that is not a string voids the whole list, so the valid "tools" beside the 1 is
    // lost too.
    EXPECT_EQ(info(R"({"capabilities":["tools",1]})"), (Info{false, false, 8192}));
    // A length of 0 is passed over and the search goes on to the next key with that ending, which
    // gives 131072. In the case after this one the second value is a string, not a number, so
    // nothing is left but the default.
    EXPECT_EQ(info(R"({"model_info":{"a.context_length":0,"b.context_length":131072}})"),
              (Info{false, false, 131072}));
    EXPECT_EQ(info(R"({"model_info":{"a.context_length":0,"b.context_length":"4096"}})"),
              (Info{false, false, 8192}));
    EXPECT_EQ(info(R"({"model_info":[]})"), (Info{false, false, 8192}));

    // The output limit is half the context, held between 1024 and 8192: 131072 halves to 65536 and
    // is cut to 8192, 4096 gives 2048, and 1000 halves to 500 and is raised to 1024.
    const std::pair<qint64, qint64> limits[] = {{131072, 8192}, {4096, 2048}, {1000, 1024}, {8192, 4096}};
    for (const auto& [context, output] : limits) {
        EXPECT_EQ(OllamaModelDiscovery::discoveredModel("m", Info{false, false, context}).maxOutput, output)
            << context;
    }
}

TEST(OllamaModelDiscoveryTest, AServerListsItsModelsWithTheirLimitsInOrder) {
    LoopbackHttpServer server;
    // The queued reply has to win over the handler, which would answer this path with 404. The
    // handler picks its answer by the model named in the body, so the result does not depend on
    // the order of the show requests; that order is checked separately at the end.
    server.enqueue("GET", "/api/tags", ScriptedResponse::json(200, kTags));
    server.setHandler([](const RecordedRequest& request) {
        if (request.path == u"/api/show" && requestedModel(request) == u"qwen2.5-coder:7b") {
            return ScriptedResponse::json(200, kShowQwen);
        }
        if (request.path == u"/api/show" && requestedModel(request) == u"llava:13b") {
            return ScriptedResponse::json(200, kShowLlava);
        }
        return ScriptedResponse::json(404, R"({"error":"not found"})");
    });

    const auto models = discover(server.url(QStringLiteral("/v1/")).toString());

    ASSERT_TRUE(models.has_value());
    // The entry with a "model" but no "name" is dropped, which leaves two of the three.
    ASSERT_EQ(models->size(), 2);
    const EnhancedAIModel& qwen = models->at(0);
    EXPECT_EQ(qwen.id, QStringLiteral("qwen2.5-coder:7b"));
    EXPECT_EQ(qwen.modelID, qwen.id);
    EXPECT_EQ(qwen.displayName, qwen.id);
    EXPECT_EQ(qwen.provider, AIProvider::ollama);
    EXPECT_EQ(qwen.description, QStringLiteral("Local Ollama model"));
    EXPECT_EQ(qwen.contextWindow, 32768);
    // Half of 32768 is 16384, which the upper limit cuts to 8192.
    EXPECT_EQ(qwen.maxOutput, 8192);
    EXPECT_TRUE(qwen.capabilities.supportsTools);
    EXPECT_TRUE(qwen.capabilities.supportsFunctionCalling);
    EXPECT_FALSE(qwen.capabilities.supportsVision);
    const EnhancedAIModel& llava = models->at(1);
    EXPECT_EQ(llava.id, QStringLiteral("llava:13b"));
    EXPECT_EQ(llava.contextWindow, 4096);
    EXPECT_EQ(llava.maxOutput, 2048);
    EXPECT_FALSE(llava.capabilities.supportsTools);
    EXPECT_TRUE(llava.capabilities.supportsVision);

    const auto requests = server.requests();
    // One list request and two show requests: the nameless entry is not asked about.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, QStringLiteral("GET"));
    EXPECT_EQ(requests[0].path, QStringLiteral("/api/tags"));
    EXPECT_EQ(requests[1].method, QStringLiteral("POST"));
    EXPECT_EQ(requests[1].header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(QJsonDocument::fromJson(requests[1].body).object(),
              (QJsonObject{{QStringLiteral("model"), QStringLiteral("qwen2.5-coder:7b")}}));
    EXPECT_EQ(requestedModel(requests[2]), QStringLiteral("llava:13b"));
}

TEST(OllamaModelDiscoveryTest, FailedShowQuestionsStillYieldTheModelsWithDefaults) {
    LoopbackHttpServer server;
    server.enqueue("GET", "/api/tags",
                   ScriptedResponse::json(200, R"({"models":[{"name":"phi3"},{"name":""}]})"));
    // Queued replies are used up in order, so "phi3" meets the 500 and the empty name meets a 200
    // whose body does not parse. Either way the model keeps its place in the list and loses only
    // its details.
    server.enqueue("POST", "/api/show", ScriptedResponse::json(500, R"({"error":"boom"})"));
    server.enqueue("POST", "/api/show", ScriptedResponse::text(200, "not json"));

    const auto models = discover(server.url().toString());

    ASSERT_TRUE(models.has_value());
    ASSERT_EQ(models->size(), 2);
    for (const EnhancedAIModel& model : *models) {
        EXPECT_EQ(model.contextWindow, 8192);
        EXPECT_EQ(model.maxOutput, 4096);
        EXPECT_FALSE(model.capabilities.supportsTools);
        EXPECT_FALSE(model.capabilities.supportsVision);
    }
    // QString() equals any empty string, null or not, so this does not tell the two apart.
    EXPECT_EQ(models->at(1).id, QString()) << "an empty name is a name";
}

TEST(OllamaModelDiscoveryTest, UnusableAnswersGiveNoValueAndZeroModelsAnEmptyList) {
    // A count of nullopt stands for no value at all, and 0 for a valid list with nothing in it. A
    // single element that is no object spoils the whole answer, unlike an object without a name,
    // which is merely dropped.
    struct Case {
        const char* name;
        ScriptedResponse tags;
        std::optional<qsizetype> count;
    };
    const Case cases[] = {
        {"no models", ScriptedResponse::json(200, R"({"models":[]})"), 0},
        {"404", ScriptedResponse::json(404, R"({"error":"page not found"})"), std::nullopt},
        {"not an object", ScriptedResponse::json(200, R"([{"name":"a"}])"), std::nullopt},
        {"no models key", ScriptedResponse::json(200, R"({"items":[]})"), std::nullopt},
        {"an element that is no object", ScriptedResponse::json(200, R"({"models":[{"name":"a"},"b"]})"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.enqueue("GET", "/api/tags", c.tags);
        const auto models = discover(server.url(QStringLiteral("/v1")).toString());
        // This must be an ASSERT: it guarantees that c.count is set before it is dereferenced
        // below.
        ASSERT_EQ(models.has_value(), c.count.has_value());
        if (models) {
            EXPECT_EQ(models->size(), *c.count);
        }
        // No case gets as far as /api/show: an unusable list ends the discovery, and an empty one
        // leaves nothing to ask about.
        EXPECT_EQ(server.requests().size(), 1);
    }
}

TEST(OllamaModelDiscoveryTest, AnUnreachableServerGivesNoValue) {
    quint16 closedPort = 0;
    {
        // The server lives just long enough to lend its port number, so that the address below is
        // well formed but has no listener.
        LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    EXPECT_EQ(discover(QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort)), std::nullopt);
    // The bracket opens an IPv6 host that is never closed, so QUrl rejects the address.
    EXPECT_EQ(discover(QStringLiteral("http://[broken")), std::nullopt);
}

// An owner that goes while its server is silent ends the discovery at once, with
// no value, and asks nothing more: the waiting coroutine does not outlive it.
TEST(OllamaModelDiscoveryTest, AnOwnerGoneMidRequestEndsTheDiscoveryWithNoValue) {
    // The first round stalls the list itself; the second answers the list and stalls the first
    // show request.
    for (const char* silentPath : {"/api/tags", "/api/show"}) {
        SCOPED_TRACE(silentPath);
        LoopbackHttpServer server;
        server.enqueue("GET", "/api/tags",
                       std::string_view(silentPath) == "/api/tags"
                           ? ScriptedResponse::json(200, kTags).stallAfter(0)
                           : ScriptedResponse::json(200, kTags));
        server.enqueue("POST", "/api/show", ScriptedResponse::json(200, kShowQwen).stallAfter(0));
        auto owner = std::make_unique<QObject>();
        bool ended = false;
        // Starts as an empty list and not as nullopt, so the check below proves that the coroutine
        // really assigned "no value".
        std::optional<QList<EnhancedAIModel>> models = QList<EnhancedAIModel>{};
        // The lambda captures nothing, because the closure is gone after this statement while the
        // coroutine is still suspended; parameters live in the coroutine's frame. A QCoro task
        // starts at once and runs on when the returned Task is dropped.
        [](auto task, bool& ended, auto& models) -> QCoro::Task<> {
            models = co_await std::move(task);
            ended = true;
        }(OllamaModelDiscovery::discoverModels(server.url(QStringLiteral("/v1")).toString(), owner.get()),
                                                 ended, models);
        const int asked = std::string_view(silentPath) == "/api/tags" ? 1 : 2;
        ASSERT_TRUE(server.waitForRequests(asked));
        // Delivers whatever is pending, so that the end seen after the reset can only come from
        // the reset.
        QCoreApplication::processEvents();
        ASSERT_FALSE(ended);
        owner.reset();
        // No event loop turn lies between the reset and this check, so the discovery has to finish
        // within the owner's destruction.
        EXPECT_TRUE(ended);
        EXPECT_EQ(models, std::nullopt);
        QCoreApplication::processEvents();
        EXPECT_EQ(server.requests().size(), asked) << "nothing is asked for a gone owner";
    }
}

// Quitting while a server is silent ends the waiting discovery with no value and
// asks nothing more; its reply is deleted with the application and never says it
// finished. Run in a process of its own: after the quit no discovery asks again.
TEST(OllamaModelDiscoveryDeathTest, QuittingEndsADiscoveryWaitingOnASilentServer) {
    // This style runs the test binary anew for the child process instead of continuing from a bare
    // fork, so the child builds its own application and threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 2 when the show request never came, 3 when the
    // discovery did not end, 4 when it ended with a value, 5 when the number of requests is not
    // two, and 0 when all is well. The quit is put on a zero timer because quit() has no effect
    // before exec() is running.
    EXPECT_EXIT(
        {
            LoopbackHttpServer server;
            server.enqueue("GET", "/api/tags", ScriptedResponse::json(200, kTags));
            server.enqueue("POST", "/api/show", ScriptedResponse::json(200, kShowQwen).stallAfter(0));
            QObject owner;
            bool ended = false;
            std::optional<QList<EnhancedAIModel>> models = QList<EnhancedAIModel>{};
            [](auto task, bool& ended, auto& models) -> QCoro::Task<> {
                models = co_await std::move(task);
                ended = true;
            }(OllamaModelDiscovery::discoverModels(server.url().toString(), &owner), ended, models);
            if (!server.waitForRequests(2)) {
                std::_Exit(2);
            }
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
            QCoreApplication::exec();
            QCoreApplication::processEvents();
            std::_Exit(!ended ? 3 : models != std::nullopt ? 4 : server.requests().size() != 2 ? 5 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tolva
