// The memory search against an Ollama-shaped server on loopback: the server's
// vectors rank by meaning, and a stopped server leaves the lexical ranking.

#include "brain/advanced_memory_store.h"
#include "brain/server_embeddings.h"
#include "core/worker_task.h"
#include "support/loopback_embedding_server.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::LoopbackHttpServer;
using test::ScriptedResponse;

template<typename T> T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

QStringList contents(const QList<MemorySearchResult>& results) {
    QStringList texts;
    for (const MemorySearchResult& result : results) {
        texts.append(result.entry.content);
    }
    return texts;
}

TEST(ServerEmbeddingsMemorySearch, RanksByTheServersMeaningAndFallsBackWhenItStops) {
    test::TemporaryHome home;
    auto server = std::make_unique<LoopbackHttpServer>();
    server->setHandler(test::embeddingServer);
    // The settings hold the OpenAI-compatible base; the native root is below it.
    OllamaEmbeddings embeddings(server->url(QStringLiteral("/v1")).toString());
    const auto store = AdvancedMemoryStore::create(home.folder(QStringLiteral("project")), {},
                                                   TextEmbedder::local(), Clock::system(), embeddings);
    ASSERT_TRUE(await(store->addEntry(MemoryTier::project, QStringLiteral("automobile repair notes"), {},
                                      MemoryImportance::normal, std::nullopt)));
    ASSERT_TRUE(await(store->addEntry(MemoryTier::project, QStringLiteral("cartoon festival tickets"), {},
                                      MemoryImportance::normal, std::nullopt)));

    const QList<MemorySearchResult> meant = await(store->search(QStringLiteral("car"), MemoryTier::project));
    ASSERT_EQ(contents(meant).size(), 2);
    EXPECT_EQ(contents(meant).first(), u"automobile repair notes"_qs);
    EXPECT_GT(meant.at(0).score, meant.at(1).score);
    // The result keeps the memory as stored, its lexical vector included.
    EXPECT_EQ(meant.at(0).entry.vector,
              TextEmbedder::local().embed(QStringLiteral("automobile repair notes")));
    // Each memory was embedded once; a second search asks only for the query.
    const qsizetype asked = server->requests().size();
    (void)await(store->search(QStringLiteral("automobile"), MemoryTier::project));
    ASSERT_EQ(server->requests().size(), asked + 1);
    EXPECT_EQ(QJsonDocument::fromJson(server->requests().last().body).object().value(u"input").toArray(),
              QJsonArray{QStringLiteral("automobile")});

    // Without the server the lexical vectors rank: "cartoon" shares the letters of "car".
    server.reset();
    const QList<MemorySearchResult> lexical =
        await(store->search(QStringLiteral("car"), MemoryTier::project));
    ASSERT_FALSE(lexical.isEmpty());
    EXPECT_EQ(contents(lexical).first(), u"cartoon festival tickets"_qs);
}

TEST(ServerEmbeddingsMemorySearch, AServerWithoutAnEmbeddingModelOrOneThatAnswersBadlyGivesNone) {
    LoopbackHttpServer server;
    server.setHandler([](const test::RecordedRequest& request) {
        if (request.path == u"/api/tags") {
            return ScriptedResponse::json(200, R"({"models": [{"name": "chat:7b"}]})");
        }
        return ScriptedResponse::json(200, R"({"capabilities": ["completion"]})");
    });
    const OllamaEmbeddings embeddings(server.url(QStringLiteral("/v1")).toString());
    // Off the GUI thread, as the stores ask; on it the embedder never waits.
    EXPECT_FALSE(embeddings.embed({QStringLiteral("car")}));
    auto task = runOnWorker([&] { return embeddings.embed({QStringLiteral("car")}); });
    EXPECT_FALSE(QCoro::waitFor(std::move(task)));

    LoopbackHttpServer wrong;
    wrong.setHandler([](const test::RecordedRequest& request) {
        if (request.path == u"/api/tags") {
            return ScriptedResponse::json(200, R"({"models": [{"name": "e"}]})");
        }
        if (request.path == u"/api/show") {
            return ScriptedResponse::json(200, R"({"capabilities": ["embedding"]})");
        }
        // One vector for two texts.
        return ScriptedResponse::json(200, R"({"embeddings": [[1, 0]]})");
    });
    const OllamaEmbeddings miscounted(wrong.url(QStringLiteral("/v1")).toString());
    auto two = runOnWorker([&] { return miscounted.embed({QStringLiteral("a"), QStringLiteral("b")}); });
    EXPECT_FALSE(QCoro::waitFor(std::move(two)));
}

} // namespace
} // namespace tolva
