// The project memory in the running app ranks by the local model server's
// meaning where it offers an embedding model: the semantic tools and the
// prompt's recall alike, each answer naming the model; with the server gone they
// rank by shared words and say so.

#include "brain/semantic_memory_store.h"
#include "core/standardized_path.h"
#include "engine/agent_scenario.h"
#include "support/loopback_embedding_server.h"
#include "support/qt_printers.h"
#include "ui/shell/app_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class AppMemoryMeaning : public test::AgentScenario {
protected:
    void SetUp() override {
        AgentScenario::SetUp();
        // The local model server is the scenario's loopback, which embeds too.
        server.setHandler(test::embeddingServer);
        project = standardizedPath(h.home.folder(QStringLiteral("project")));
        // Oldest first: by shared words "cartoon" is nearer "car" than "automobile" is.
        SemanticMemoryStore memory(project);
        memory.addEntry(QStringLiteral("c1"), QStringLiteral("automobile repair"),
                        QStringLiteral("Booked it."), {});
        memory.addEntry(QStringLiteral("c2"), QStringLiteral("cartoon night"), QStringLiteral("Got tickets."),
                        {});
        app = std::make_unique<AppState>(h.dependencies());
        chat().setWorkingDirectory(project);
        chat().setAppliedPresetToolAllowlist(
            QStringList{QStringLiteral("semantic_search"), QStringLiteral("generate_embeddings")});
    }
    void TearDown() override {
        EXPECT_TRUE(chat().isRunTaskFinished());
        app.reset();
        AgentScenario::TearDown();
    }

    ChatViewModel& chat() { return app->viewModel(); }

    struct Run {
        QString prompt;
        QString search;
        QString embedding;
    };
    // One run asking "car" that searches and embeds it, then answers.
    Run askCar() {
        script(test::SseScript::toolCall(QStringLiteral("s1"), QStringLiteral("semantic_search"),
                                         QStringLiteral(R"({"query":"car"})")));
        script(test::SseScript::toolCall(QStringLiteral("e1"), QStringLiteral("generate_embeddings"),
                                         QStringLiteral(R"({"text":"car"})")));
        script(test::SseScript::answer(QStringLiteral("Done.")));
        const qsizetype before = chatRequests().size();
        chat().setUserInput(QStringLiteral("car"));
        chat().sendMessage();
        EXPECT_TRUE(pumpUntil([this] { return chat().isRunTaskFinished() && !chat().isLoading(); }));
        Run run{requestMessages(before).first()[QStringLiteral("content")].toString(), {}, {}};
        for (const Message& message : chat().currentConversation()->messages) {
            if (message.toolCallId == u"s1") {
                run.search = message.content;
            } else if (message.toolCallId == u"e1") {
                run.embedding = message.content;
            }
        }
        return run;
    }
    // The remembered requests in the order the text shows them.
    static QStringList order(const QString& text) {
        const qsizetype automobile = text.indexOf(QStringLiteral("automobile repair"));
        const qsizetype cartoon = text.indexOf(QStringLiteral("cartoon night"));
        if (automobile < 0 || cartoon < 0) {
            return {};
        }
        return automobile < cartoon ? QStringList{"automobile", "cartoon"}
                                    : QStringList{"cartoon", "automobile"};
    }

    QString project;
    std::unique_ptr<AppState> app;
};

TEST_F(AppMemoryMeaning, TheToolsAndThePromptRankByTheServersMeaningThenByWordsOnceItIsGone) {
    const Run meant = askCar();
    EXPECT_THAT(
        meant.search.toStdString(),
        StartsWith(
            "Semantic search results for 'car' (2 matches, by meaning, with meaning-embed:latest):\n"));
    EXPECT_EQ(order(meant.search), (QStringList{"automobile", "cartoon"}));
    EXPECT_EQ(meant.embedding,
              QStringLiteral(
                  "Embedding (3 dimensions, by meaning, with meaning-embed:latest): [1.000000, 0.050000, "
                  "0.000000, ...]"));
    const qsizetype memoryAt = meant.prompt.indexOf(QStringLiteral("\n\n## Project Memory\n"));
    ASSERT_GE(memoryAt, 0) << meant.prompt.toStdString();
    EXPECT_EQ(order(meant.prompt.mid(memoryAt)), (QStringList{"automobile", "cartoon"}));

    // The local model server moves to where none answers.
    h.registry->updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                            QStringLiteral("http://127.0.0.1:1/"));
    const Run lexical = askCar();
    // The first run is remembered too now.
    EXPECT_THAT(
        lexical.search.toStdString(),
        StartsWith("Semantic search results for 'car' (3 matches, by shared words: no embedding model is "
                   "installed):\n"));
    EXPECT_EQ(order(lexical.search), (QStringList{"cartoon", "automobile"}));
    EXPECT_THAT(
        lexical.embedding.toStdString(),
        StartsWith("Embedding (256 dimensions, by shared words: no embedding model is installed): ["));
    EXPECT_EQ(order(lexical.prompt.mid(lexical.prompt.indexOf(QStringLiteral("\n\n## Project Memory\n")))),
              (QStringList{"cartoon", "automobile"}));
}

} // namespace
} // namespace tolva
