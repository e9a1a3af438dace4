// The application's review of a full-stack run's changes: the reviewer AppState
// installs, over the application's own tools and conscience, asked through the
// loopback provider as a second model would be.

#include "brain/adversarial_review_request.h"
#include "engine/agent_scenario.h"
#include "support/qt_printers.h"
#include "ui/shell/app_state.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::RecordedRequest;
using test::SseScript;

// The chat's own turns and the reviewer's question both go to this path, so the requests are told
// apart by their order alone.
const QString kChatPath = QStringLiteral("/v1/chat/completions");

// A reply streamed in pieces of at most 7 characters, as a model streams it.
SseScript streamed(const QString& reply) {
    SseScript script;
    // A reply of 16 characters goes out as pieces of 7, 7 and 2, because mid() stops at the end of
    // the text. An empty reply sends no text, just the finish. The cuts fall inside the JSON's
    // words and quotes, so the reader has to join the pieces before parsing.
    for (qsizetype at = 0; at < reply.size(); at += 7) {
        script.text(reply.mid(at, 7));
    }
    script.finish(QStringLiteral("stop"));
    return script;
}

// Holds one loopback server, one harness and the application built over them. A test calls
// configureProviders() first if it wants replies from the loopback, then start(); vm()
// dereferences state and so needs start() to have run.
class AppStateReview : public ::testing::Test {
protected:
    void configureProviders() {
        // The provider and model are chosen in the defaults before the registry is prepared over
        // them.
        h.defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("openai"));
        h.defaults.set(QStringLiteral("CurrentAIModel"), QStringLiteral("gpt-5.2"));
        AIModelRegistry& registry = h.prepareRegistry();
        registry.updateProviderConfiguration(AIProvider::openAI, QStringLiteral("sk-test"),
                                             server.url(QStringLiteral("/v1")).toString());
        // The local models are looked for at start-up; the loopback answers nothing.
        registry.updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                             server.url(QStringLiteral("/")).toString());
    }

    AppState& start() {
        // A registry that configureProviders() has already made is kept, with its loopback
        // addresses; otherwise a plain one is prepared here.
        if (!h.registry) {
            h.prepareRegistry();
        }
        state = std::make_unique<AppState>(h.dependencies());
        return *state;
    }
    ChatViewModel& vm() { return state->viewModel(); }

    QList<RecordedRequest> requestsTo(const QString& path) const {
        QList<RecordedRequest> matching;
        // Other requests reach the same server, such as the look for local models at start-up, so
        // a count of chat requests has to filter by path. The order of the server's list is kept.
        for (const RecordedRequest& request : server.requests()) {
            if (request.path == path) {
                matching.append(request);
            }
        }
        return matching;
    }
    static QJsonArray messagesOf(const RecordedRequest& request) {
        // A body that is not a JSON object gives an empty array rather than an error, so callers
        // check the size before they index.
        return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
    }

    // Declared first: the application, destroyed first, holds on to them.
    test::LoopbackHttpServer server;
    test::ViewModelHarness h;
    std::unique_ptr<AppState> state;
};

// A full-stack run through the application's own tools: the write that ran is
// reviewed with the text it wrote; the one the conscience refused is no change.
class AppStateFullStackReview : public AppStateReview {
protected:
    // Drives one whole run and checks what it left on disk. It returns void because the ASSERT
    // macros need that. The flag decides whether a reply for the reviewer is queued.
    void run(bool reviewed) {
        configureProviders();
        start();
        BrainConfig quiet;
        quiet.learningEnabled = false; // no reflection request after the run
        state->brainConfig().save(quiet);
        // Writing the file creates the folder, and canonicalPath() then gives that folder with
        // symbolic links resolved. It would be empty for a file that did not exist.
        project = QFileInfo(h.home.write(QStringLiteral("work/app/README.md"), "")).canonicalPath();
        vm().setWorkingDirectory(project);
        vm().setAgentMode(AgentMode::fullStack);
        vm().setAppliedPresetToolAllowlist(QStringList{QStringLiteral("write_file")});

        // The first turn asks for two writes at once: an ordinary source file and a file under
        // keys/ that the conscience refuses. The second turn, queued next, ends the run with plain
        // text.
        server.enqueue(
            "POST", kChatPath,
            SseScript()
                .call(0, QStringLiteral("call_a"), QStringLiteral("write_file"),
                      QStringLiteral(R"({"path":"src/app.py","content":"import os\nprint(os.environ)\n"})"))
                .call(1, QStringLiteral("call_k"), QStringLiteral("write_file"),
                      QStringLiteral(R"({"path":"keys/id_rsa","content":"-----BEGIN KEY-----"})"))
                .finish(QStringLiteral("tool_calls"))
                .response());
        server.enqueue("POST", kChatPath, SseScript::answer(QStringLiteral("Done.")).response());
        if (reviewed) {
            // The findings come fenced as Markdown and with the warning ahead of the blocker. The
            // warning has no category, path or line range, so the card has to fill in or leave out
            // those parts.
            server.enqueue(
                "POST", kChatPath,
                streamed(
                    QStringLiteral("```json\n[{\"severity\":\"warning\",\"title\":\"Noisy\",\"description\":"
                                   "\"Prints everything\"},{\"severity\":\"blocker\",\"category\":"
                                   "\"Security\",\"title\":\"Environment printed\",\"description\":"
                                   "\"Secrets reach the log\",\"filePath\":\"src/app.py\",\"lineRange\":"
                                   "\"2\"}]\n```"))
                    .response());
        }
        vm().setUserInput(QStringLiteral("Write the app"));
        vm().sendMessage();
        ASSERT_TRUE(test::pumpUntil([this] { return vm().isRunTaskFinished(); }));
        // The outcome is waited for separately from the end of the run, and the list of the run's
        // changes is checked after it, when it must be empty.
        ASSERT_TRUE(test::pumpUntil([this] { return !vm().outcomeLedger().outcomes().isEmpty(); }));
        EXPECT_TRUE(vm().currentRunCodeChanges().isEmpty());
        EXPECT_EQ(test::readFile(project + QStringLiteral("/src/app.py")),
                  QByteArray("import os\nprint(os.environ)\n"));
        EXPECT_FALSE(QFileInfo::exists(project + QStringLiteral("/keys/id_rsa")));
    }

    QString lastAssistantText() const {
        const QList<Message> messages = state->viewModel().currentConversation()->messages;
        // Searching from the end finds the newest assistant message, whatever other roles follow
        // it; with none the result is a null string.
        for (qsizetype i = messages.size() - 1; i >= 0; --i) {
            if (messages[i].role == Message::Role::assistant) {
                return messages[i].content;
            }
        }
        return {};
    }

    QString project;
};

TEST_F(AppStateFullStackReview, TheCardLandsInTheChatAndTheCriticalCountInTheOutcome) {
    run(true);

    const QList<RecordedRequest> sent = requestsTo(kChatPath);
    // Two requests are the run's own turns, the tool calls and the closing answer; the third is
    // the review.
    ASSERT_EQ(sent.size(), 3);
    const QJsonArray messages = messagesOf(sent[2]);
    // The reviewer gets a system prompt and one user message, without the chat's earlier messages.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0][QStringLiteral("content")].toString(), AdversarialReviewRequest::systemPrompt());
    // The refused keys/id_rsa is not mentioned. The empty line before the closing fence comes from
    // the file's own final line break followed by the one that precedes the fence.
    EXPECT_EQ(
        messages[1][QStringLiteral("content")].toString(),
        QStringLiteral(
            "Review these code changes:\n\n**Edited** `src/app.py`\n```\nimport os\nprint(os.environ)\n\n```"
            "\n\nContext: Write the app"));

    // The blocker is listed first although it came second in the reply. The finding without a
    // category is shown as Bug, and the path and line range are joined as src/app.py:2, a part the
    // other finding lacks.
    const QString card =
        QStringLiteral("**Adversarial Review** \u2014 2 finding(s):\n\n"
                       "- **[BLOCKER] Security**: Environment printed (`src/app.py:2`)\n"
                       "  Secrets reach the log\n"
                       "- **[WARNING] Bug**: Noisy\n"
                       "  Prints everything\n\n"
                       "\u26a0\ufe0f **Blockers found.** Address critical issues before proceeding.");
    EXPECT_EQ(lastAssistantText(), card);
    // Of the two findings just the blocker counts as critical.
    EXPECT_EQ(vm().outcomeLedger().outcomes().last().adversarialCriticals, 1);
}

} // namespace
} // namespace tolva
