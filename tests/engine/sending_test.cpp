#include "agent_scenario.h"
#include "core/accepted_projects.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "engine/request_fit.h"
#include "support/qt_printers.h"
#include "tools/tool_definitions.h"

#include <QCoroTask>
#include <QDir>
#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;
using test::SseScript;
using Role = Message::Role;

class Sending : public test::AgentScenario {};

// A local model server that lists one model of `contextLength` tokens and
// answers a chat request only when it fits that context, counted the way the
// request is measured (four characters to a token) over the whole body, its
// JSON included, plus the room asked for the answer; a larger one gets 400, as
// a server that will not cut a prompt answers.
ScriptedResponse localModelServer(const test::RecordedRequest& request, const QByteArray& name,
                                  qint64 contextLength) {
    if (request.path == u"/api/tags") {
        return ScriptedResponse::json(200, R"({"models":[{"name":")" + name + R"("}]})");
    }
    if (request.path == u"/api/show") {
        return ScriptedResponse::json(200, R"({"model_info":{"llama.context_length":)" +
                                               QByteArray::number(contextLength) +
                                               R"(},"capabilities":["completion","tools"]})");
    }
    if (request.path == u"/v1/chat/completions") {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const qint64 tokens = request.body.size() / 4 + body.value(QStringLiteral("max_tokens")).toInteger();
        if (tokens > contextLength) {
            return ScriptedResponse::json(400, R"({"error":"the prompt exceeds the context"})");
        }
        return SseScript::answer(QStringLiteral("Fits.")).response();
    }
    return ScriptedResponse::json(404, "{}");
}

class SendingToALocalModel : public Sending {
protected:
    void chooseLocalModel(const QByteArray& name, qint64 contextLength) {
        server.setHandler([name, contextLength](const test::RecordedRequest& request) {
            return localModelServer(request, name, contextLength);
        });
        h.registry->updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                                server.url(QStringLiteral("/v1")).toString());
        start();
        ASSERT_EQ(QCoro::waitFor(vm().aiService()->refreshOllamaModels()), 1);
        vm().selectProviderAndModel(AIProvider::ollama, *h.registry->getModel(QString::fromUtf8(name)));
        vm().setAppliedPresetToolAllowlist(std::nullopt); // every built-in tool
    }

    // The error banner's text is one sentence, ended.
    static void expectOneSentence(const QString& notice) {
        EXPECT_TRUE(notice.endsWith(u'.')) << notice.toStdString();
        EXPECT_FALSE(notice.contains(QStringLiteral(". "))) << notice.toStdString();
    }
};

// The whole catalogue takes more than half of a 32K context: the run offers the
// core tools instead, says so in one sentence, and every request, the history
// grown past the room left included, fits the model's context.
TEST_F(SendingToALocalModel, EveryRequestFitsA32KContextWithTheWholeCatalogueEnabled) {
    chooseLocalModel("coder:32k", 32768);
    const QString page = QStringLiteral("lorem ipsum ").repeated(3500); // about 10500 tokens
    for (int run = 0; run < 3; ++run) {
        send(page + QString::number(run));
        ASSERT_TRUE(finishRuns());
    }
    const QList<test::RecordedRequest> sent = chatRequests();
    ASSERT_EQ(sent.size(), 3);
    QStringList answers;
    for (const Message& message : messages()) {
        if (message.role == Role::assistant) {
            answers.append(message.content);
        }
    }
    EXPECT_EQ(answers, QStringList(3, QStringLiteral("Fits.")));
    for (qsizetype index = 0; index < sent.size(); ++index) {
        const QStringList tools = toolNames(requestBody(index));
        EXPECT_THAT(tools, ::testing::Contains(QStringLiteral("edit_file")));
        EXPECT_THAT(tools, ::testing::Contains(QStringLiteral("run_command")));
        EXPECT_LE(tools.size(), RequestFit::coreToolNames().size());
    }
    // The third request had no room for the two pages before it.
    EXPECT_THAT(requestMessages(2)[1][QStringLiteral("content")].toString().toStdString(),
                ::testing::StartsWith("[Context note: "));
    const QString notice = vm().errorMessage().value_or(QString());
    EXPECT_EQ(notice.toStdString(),
              QStringLiteral("The %1 tools take about %2 tokens, more than the 32768-token context of "
                             "coder:32k leaves them, so this run offers only the core file, search and "
                             "shell tools.")
                  .arg(ToolDefinitions::allTools().size())
                  .arg(RequestFit::toolTokens(ToolDefinitions::allTools()))
                  .toStdString());
    expectOneSentence(notice);

    // A tool list that fits is sent whole, and the word is taken back.
    vm().setAppliedPresetToolAllowlist(kOfferedTools);
    send(QStringLiteral("Again"));
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(toolNames(requestBody(3)), kOfferedTools);
    EXPECT_EQ(vm().errorMessage(), std::nullopt);
}

// A 4K model has room for no tools beside the prompt, and a message of 3000
// tokens leaves the request larger than its context all the same: that is
// told, in one sentence, before the request leaves, and the server's refusal
// is the run's failure.
TEST_F(SendingToALocalModel, ARequestLargerThanTheModelsContextIsToldBeforeItIsSent) {
    chooseLocalModel("tiny-coder:4k", 4096);
    std::optional<QString> told;
    std::optional<qsizetype> sentWhenTold;
    QObject::connect(&vm(), &ChatViewModel::errorMessageChanged, &vm(), [&] {
        if (vm().errorMessage() && !told) {
            told = vm().errorMessage();
            sentWhenTold = chatRequests().size();
        }
    });
    send(QStringLiteral("word ").repeated(2400));
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(sentWhenTold, 0);
    ASSERT_GE(chatRequests().size(), 1);
    EXPECT_TRUE(toolNames(requestBody(0)).isEmpty());
    const QString notice = told.value_or(QString());
    EXPECT_THAT(
        notice.toStdString(),
        ::testing::HasSubstr(", more than the 4096 of tiny-coder:4k's context, mostly for conversation: "));
    expectOneSentence(notice);
}

// A probe that found the provider unreachable stands only until a request is
// answered: the health follows that answer, not the next probe.
TEST_F(Sending, AnAnsweredRequestTakesBackAnUnreachableVerdict) {
    start();
    QSignalSpy probed(&h.connection, &ConnectionMonitor::healthCheckFinished);
    h.connection.checkAPIHealth();
    ASSERT_TRUE(probed.wait(test::hangBoundMs()));
    ASSERT_EQ(h.connection.status().kind, ConnectionMonitor::Status::Kind::degraded);
    EXPECT_TRUE(h.connection.status().reason.startsWith(u"API unreachable: "));

    script(SseScript::answer(QStringLiteral("Back.")));
    send(QStringLiteral("Hello"));
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(h.connection.status(), ConnectionMonitor::Status::connected());
}

TEST_F(Sending, BlankInputDoesNothing) {
    start();
    for (const QString& blank : {QString(), QStringLiteral("  \n\t \n")}) {
        vm().setUserInput(blank);
        vm().sendMessage();
        EXPECT_TRUE(messages().isEmpty());
        EXPECT_FALSE(vm().isLoading());
        EXPECT_EQ(vm().errorMessage(), std::nullopt);
        EXPECT_FALSE(vm().undoSendAvailable());
        EXPECT_EQ(vm().userInput(), blank);
    }
}

TEST_F(Sending, StoresTheTrimmedTextTitlesTheConversationAndClearsTheComposer) {
    start();
    vm().saveDraft(QStringLiteral("draft"), vm().currentConversation()->id);
    vm().renameConversation(*vm().currentConversation(), QStringLiteral("Renamed by hand"));
    script(SseScript::answer(QStringLiteral("On it.")));
    send(QStringLiteral("  Fix the build \n"));

    ASSERT_FALSE(messages().isEmpty());
    const Message sent = messages().first();
    EXPECT_EQ(sent.role, Role::user);
    EXPECT_EQ(sent.content, QStringLiteral("Fix the build"));
    EXPECT_EQ(sent.timestamp, h.clock.now());
    EXPECT_EQ(sent.toolCallId, std::nullopt);
    EXPECT_EQ(sent.toolCalls, std::nullopt);
    EXPECT_EQ(vm().currentConversation()->title, QStringLiteral("Fix the build"));
    EXPECT_EQ(vm().conversations().first().messageCount(), 1);
    EXPECT_EQ(vm().userInput(), QString());
    EXPECT_EQ(vm().loadDraft(vm().currentConversation()->id), QString());
    EXPECT_TRUE(vm().isLoading());
    EXPECT_EQ(vm().lastSentText(), QStringLiteral("Fix the build"));
    EXPECT_EQ(h.contextIntelligence.analyzed, QStringList{vm().workingDirectory()});
    EXPECT_EQ(h.contextIntelligence.intentsLoaded, QStringList{vm().workingDirectory()});
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(messages().last().content, QStringLiteral("On it."));
}

TEST_F(Sending, AProposedProjectBecomesTheProjectOnlyWithASendInItsConversation) {
    start();
    const QString mine = h.home.file(QStringLiteral("projects/mine"));
    const QString proposed = h.home.file(QStringLiteral("projects/proposed"));
    QDir().mkpath(mine);
    QDir().mkpath(proposed);
    vm().openProject(mine);
    vm().createNewConversation();
    const Conversation proposedIn = *vm().currentConversation();
    vm().proposeWorkingDirectory(proposed);

    // A send in another conversation leaves it.
    vm().createNewConversation();
    script(SseScript::answer(QStringLiteral("One.")));
    send(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(vm().workingDirectory(), mine);

    vm().selectConversation(proposedIn);
    script(SseScript::answer(QStringLiteral("Two.")));
    send(QStringLiteral("Go"));
    EXPECT_EQ(vm().workingDirectory(), proposed);
    EXPECT_EQ(vm().proposedWorkingDirectory(), std::nullopt);
    ASSERT_TRUE(finishRuns());
    ASSERT_EQ(chatRequests().size(), 2);
    const QByteArray folderLine = QStringLiteral("Current working directory: ").toUtf8();
    EXPECT_TRUE(chatRequests()[0].body.contains(folderLine + mine.toUtf8()));
    EXPECT_TRUE(chatRequests()[1].body.contains(folderLine + proposed.toUtf8()));
    // Sending a stranger's task is not trusting the stranger's project.
    EXPECT_TRUE(vm().acceptedProjects().isAccepted(mine));
    EXPECT_FALSE(vm().acceptedProjects().isAccepted(proposed));
}

TEST(SendingRefusals, NoProviderOrOfflineLeavesTheComposerAndStartsNoRun) {
    // No key for the stored provider, and every address on a server that
    // answers nothing, so a run that starts by mistake reaches no one.
    test::LoopbackHttpServer server;
    test::ViewModelHarness h;
    AIModelRegistry& registry = h.prepareRegistry();
    for (const AIProvider provider : {AIProvider::anthropic, AIProvider::ollama}) {
        registry.updateProviderConfiguration(provider, std::nullopt,
                                             server.url(QStringLiteral("/")).toString());
    }
    ChatViewModel& vm = h.start();
    ASSERT_FALSE(vm.aiService()->isConfigured());

    for (const QString& key : {QString(), QStringLiteral("   ")}) {
        vm.setApiKey(key);
        vm.setUserInput(QStringLiteral("Hello"));
        vm.sendMessage();
        EXPECT_EQ(vm.errorMessage(),
                  QStringLiteral("No provider configured. Open Settings (Ctrl+,) to add an API key."));
        EXPECT_EQ(vm.userInput(), QStringLiteral("Hello"));
        EXPECT_TRUE(vm.currentConversation()->messages.isEmpty());
        EXPECT_FALSE(vm.isLoading());
        EXPECT_FALSE(vm.undoSendAvailable());
    }
    EXPECT_TRUE(h.corrections.questions.isEmpty());

    // Any key lets the send go on, as long as a remote provider can be reached.
    vm.setApiKey(QStringLiteral("sk-ant-test"));
    h.goOffline();
    vm.sendMessage();
    EXPECT_EQ(vm.errorMessage(),
              QStringLiteral("You appear to be offline. Check your internet connection and try again."));
    EXPECT_EQ(vm.userInput(), QStringLiteral("Hello"));
    EXPECT_FALSE(vm.isLoading());

    // The local provider needs no network.
    vm.aiService()->selectProvider(AIProvider::ollama);
    vm.sendMessage();
    EXPECT_EQ(vm.currentConversation()->messages.size(), 1);
    EXPECT_EQ(vm.userInput(), QString());
    EXPECT_TRUE(vm.undoSendAvailable());
    vm.cancelCurrentRun();
    EXPECT_TRUE(test::pumpUntil([&] { return vm.isRunTaskFinished(); }));
}

TEST(SendingRefusals, ALockedOrSilentKeyringIsNamedAndTheFirstSendAsksToUnlock) {
    test::LoopbackHttpServer server;
    test::ViewModelHarness h;
    h.defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("anthropic"));
    h.keychainBackend.store(KeychainStorage::kService, QStringLiteral("AnthropicAPIKey"),
                            QStringLiteral("sk-ant-locked"));
    h.keychainBackend.setLocked(true, true);
    AIModelRegistry& registry = h.prepareRegistry();
    registry.updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                         server.url(QStringLiteral("/")).toString());
    ChatViewModel& vm = h.start();
    ASSERT_TRUE(test::pumpUntil([&] { return registry.keysLoaded(); }));
    // The banner names the keyring's state, not a missing key.
    EXPECT_EQ(vm.errorMessage(), KeychainStorage::kLockedText);
    EXPECT_TRUE(registry.isKeyLocked(AIProvider::anthropic));
    EXPECT_EQ(h.keychainBackend.unlockRequests(), 0);

    vm.setUserInput(QStringLiteral("Hello"));
    vm.sendMessage();
    EXPECT_EQ(vm.errorMessage(), KeychainStorage::kLockedText);
    EXPECT_TRUE(vm.currentConversation()->messages.isEmpty());
    // The keyring's own prompt was asked for, and the key came with the unlock.
    ASSERT_TRUE(test::pumpUntil([&] { return vm.aiService()->isConfigured(); }));
    EXPECT_EQ(h.keychainBackend.unlockRequests(), 1);
    EXPECT_EQ(vm.errorMessage(), std::nullopt);
    EXPECT_EQ(vm.apiKey(), QStringLiteral("sk-ant-locked"));

    // A keyring that stops answering is named too.
    h.keychainBackend.setAnswering(false);
    const KeychainRead read = QCoro::waitFor(h.keychain.read(QStringLiteral("OpenAIAPIKey")));
    EXPECT_EQ(read.outcome, KeychainRead::Outcome::notResponding);
    EXPECT_EQ(vm.errorMessage(), KeychainStorage::kNotRespondingText);
}

TEST_F(Sending, TheUndoWindowClosesFiveSecondsAfterTheLatestSend) {
    start();
    server.setDefaultResponse(SseScript::answer(QStringLiteral("ok")).response());
    send(QStringLiteral("first"));
    ASSERT_TRUE(finishRuns());
    h.clock.advance(3s);
    send(QStringLiteral("second"));
    ASSERT_TRUE(finishRuns());

    h.clock.advance(4s);
    EXPECT_TRUE(vm().undoSendAvailable());
    EXPECT_EQ(vm().lastSentText(), QStringLiteral("second"));
    h.clock.advance(999ms);
    EXPECT_TRUE(vm().undoSendAvailable());
    h.clock.advance(1ms);
    EXPECT_FALSE(vm().undoSendAvailable());
    EXPECT_EQ(vm().lastSentText(), std::nullopt);
}

TEST_F(Sending, ABurstOfSendsWhileARunWorksLeavesOneRunAnsweringTheLast) {
    start();
    serveHeld(QStringLiteral("read_file"), 1h, QStringLiteral("read"));
    script(SseScript::toolCall(QStringLiteral("call_1"), QStringLiteral("read_file")));
    send(QStringLiteral("First"));
    ASSERT_TRUE(pumpUntil([&] { return toolUses.size() == 1; }));

    // Each send supersedes the run before it, which is stopped and waited for:
    // no two runs ever work at once, and the runs passed over send nothing.
    script(SseScript::answer(QStringLiteral("All three read.")));
    send(QStringLiteral("Second"));
    send(QStringLiteral("Third"));
    EXPECT_TRUE(vm().isLoading());
    ASSERT_TRUE(finishRuns());
    ASSERT_EQ(chatRequests().size(), 2);
    const QJsonArray last = requestMessages(1);
    QStringList users;
    for (const QJsonValue& message : last) {
        if (message[QStringLiteral("role")].toString() == QStringLiteral("user")) {
            users.append(message[QStringLiteral("content")].toString());
        }
    }
    EXPECT_EQ(users,
              (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")}));
    test::expectEveryCallAnswered(last);
    EXPECT_EQ(messages().last().content, QStringLiteral("All three read."));
    EXPECT_FALSE(vm().isLoading());
    EXPECT_EQ(h.notifier.completed.size(), 1);
}

// ---- taking a send back ----

TEST_F(Sending, ATakenBackSendLeavesNothingOfItsRunAndItsTextGoesBackToTheComposer) {
    start();
    script(SseScript().text(QStringLiteral("Half\n")).stalledAfter(1));
    send(QStringLiteral("Rename the class"));
    ASSERT_TRUE(pumpUntil([&] { return vm().streamingContent() == QStringLiteral("Half\n"); }));
    h.clock.advance(ChatViewModel::kSyncDebounce);
    ASSERT_EQ(h.storedConversations()->size(), 1);
    // Typed while the answer streamed: it stays, after the text taken back.
    vm().setUserInput(QStringLiteral("and the file"));

    vm().undoSend();
    EXPECT_FALSE(vm().isLoading());
    EXPECT_FALSE(vm().undoSendAvailable());
    ASSERT_TRUE(finishRuns());
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(vm().conversations().first().messageCount(), 0);
    // Without a user message the title stays as the send made it.
    EXPECT_EQ(vm().currentConversation()->title, QStringLiteral("Rename the class"));
    EXPECT_EQ(vm().userInput(), QStringLiteral("Rename the class\nand the file"));
    // Empty again, it goes from the file with the next save; its text is its draft.
    h.clock.advance(ChatViewModel::kSyncDebounce);
    EXPECT_TRUE(h.storedConversations()->isEmpty());
    EXPECT_EQ(vm().loadDraft(vm().currentConversation()->id),
              QStringLiteral("Rename the class\nand the file"));
}

TEST_F(Sending, NothingIsTakenBackOnceAnsweredOrOnceTheOfferLapsed) {
    start();
    script(SseScript::answer(QStringLiteral("Done.")));
    send(QStringLiteral("q"));
    ASSERT_TRUE(finishRuns());
    vm().undoSend();
    EXPECT_EQ(test::shapeOf(messages()), (QStringList{QStringLiteral("user"), QStringLiteral("assistant")}));
    // The offer stands until its time is up, and then nothing is taken back either.
    EXPECT_TRUE(vm().undoSendAvailable());

    // A user message after the answer is not the one sent.
    test::appendToCurrent(vm(), {Message::make(Role::user, QStringLiteral("added later"))});
    vm().undoSend();
    EXPECT_EQ(messages().size(), 3);
    EXPECT_TRUE(vm().undoSendAvailable());

    script(SseScript().stalledAfter(0));
    send(QStringLiteral("r"));
    h.clock.advance(5s);
    EXPECT_FALSE(vm().undoSendAvailable());
    vm().undoSend();
    EXPECT_EQ(messages().size(), 4);
    EXPECT_TRUE(vm().isLoading());
    EXPECT_EQ(vm().userInput(), QString());
    vm().cancelCurrentRun();
    ASSERT_TRUE(finishRuns());
}

TEST_F(Sending, UndoAfterSwitchingConversationsTouchesOnlyTheSentOneAndStopsOnlyItsRun) {
    start();
    // The conversation switched to ends with a user message of its own.
    test::appendToCurrent(vm(), {Message::make(Role::user, QStringLiteral("Other question"))});
    const Conversation other = *vm().currentConversation();
    vm().createNewConversation();
    const QUuid sentTo = vm().currentConversation()->id;
    script(SseScript().stalledAfter(0));
    send(QStringLiteral("Oops"));
    ASSERT_TRUE(pumpUntil([&] { return chatRequests().size() == 1; }));

    // The other conversation is asked again: a run of its own replaces the send's.
    vm().selectConversation(other);
    vm().setUserInput(QStringLiteral("half typed"));
    script(SseScript().text(QStringLiteral("Thinking\n")).stalledAfter(1));
    vm().retryLastMessage();
    ASSERT_TRUE(pumpUntil([&] { return vm().streamingContent() == QStringLiteral("Thinking\n"); }));

    vm().undoSend();
    // The send is gone from its own conversation, its text kept as that one's draft.
    const auto sent = test::listedConversation(vm(), sentTo);
    ASSERT_TRUE(sent.has_value());
    EXPECT_TRUE(sent->messages.isEmpty());
    EXPECT_EQ(vm().loadDraft(sentTo), QStringLiteral("Oops"));
    EXPECT_FALSE(vm().undoSendAvailable());
    // What is on screen, and its run, carry on untouched.
    EXPECT_EQ(vm().currentConversation()->messages, other.messages);
    EXPECT_EQ(vm().userInput(), QStringLiteral("half typed"));
    EXPECT_TRUE(vm().isLoading());
    EXPECT_EQ(vm().streamingContent(), QStringLiteral("Thinking\n"));
    h.clock.advance(1s);
    const auto stored = h.storedConversations();
    ASSERT_TRUE(stored.has_value());
    // Empty again, it went from the file with the next save; the other one stays.
    EXPECT_FALSE(
        std::any_of(stored->cbegin(), stored->cend(), [&](const Conversation& c) { return c.id == sentTo; }));
    EXPECT_TRUE(std::any_of(stored->cbegin(), stored->cend(),
                            [&](const Conversation& c) { return c.id == other.id; }));

    vm().cancelCurrentRun();
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(test::shapeOf(messages()), (QStringList{QStringLiteral("user"), QStringLiteral("assistant")}));
    EXPECT_EQ(messages().last().content, QStringLiteral("Thinking\n"));
}

TEST_F(Sending, ACorrectionIsRecordedAndTheDenialsStartOver) {
    start();
    server.setDefaultResponse(SseScript::answer(QStringLiteral("ok")).response());
    h.codeApply.rejected = 2;
    h.corrections.answer = QStringList{QStringLiteral("rejected code"), QStringLiteral("denied command")};
    auto approval = vm().requestSystemRunApproval(QStringLiteral("rm -rf build"), QStringLiteral("/bin/rm"));
    vm().respondToSystemRunApproval(SystemRunApprovalResponse::deny);
    ASSERT_EQ(vm().approvalDenialsSinceLastRun(), 1);

    send(QStringLiteral("That is not what I asked for"));
    ASSERT_EQ(h.corrections.questions.size(), 1);
    EXPECT_EQ(h.corrections.questions[0].message, QStringLiteral("That is not what I asked for"));
    EXPECT_EQ(h.corrections.questions[0].rejectedCodeBlocks, 2);
    EXPECT_EQ(h.corrections.questions[0].approvalDenials, 1);
    EXPECT_EQ(h.corrections.recorded, QList<QStringList>{h.corrections.answer});
    EXPECT_EQ(vm().approvalDenialsSinceLastRun(), 0);
    ASSERT_TRUE(finishRuns());

    h.corrections.answer.clear();
    send(QStringLiteral("Thanks"));
    EXPECT_EQ(h.corrections.recorded.size(), 1);
    ASSERT_TRUE(finishRuns());
}

TEST_F(Sending, IntentAndSentimentOfTheMessageShapeTheRequest) {
    start();
    server.setDefaultResponse(SseScript::answer(QStringLiteral("ok")).response());
    struct Case {
        double sentiment;
        ChatViewModel::UserSentiment expected;
    };
    const Case cases[] = {
        {-0.3, ChatViewModel::UserSentiment::neutral},
        {-0.31, ChatViewModel::UserSentiment::frustrated},
        {0.5, ChatViewModel::UserSentiment::neutral},
    };
    h.classifier.intent = AppleIntelligence::UserIntent::debug;
    for (const Case& c : cases) {
        h.classifier.sentiment = c.sentiment;
        send(QStringLiteral("Why does it crash?"));
        EXPECT_EQ(vm().lastUserSentiment(), c.expected) << c.sentiment;
        EXPECT_EQ(vm().lastUserIntent(), AppleIntelligence::UserIntent::debug);
        ASSERT_TRUE(finishRuns());
    }
}

TEST_F(Sending, WithoutAConversationTheRunStartsButNothingIsKept) {
    start();
    vm().deleteConversation(*vm().currentConversation());
    ASSERT_EQ(vm().currentConversation(), std::nullopt);
    script(SseScript::answer(QStringLiteral("Into the void")));
    send(QStringLiteral("Anyone?"));
    EXPECT_EQ(vm().userInput(), QString());
    EXPECT_TRUE(vm().isLoading());
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(chatRequests().size(), 1);
    EXPECT_TRUE(vm().conversations().isEmpty());
    EXPECT_FALSE(vm().isLoading());
}

TEST_F(Sending, RetryDropsTheTrailingAnswerAndRunsAgain) {
    start();
    struct Case {
        QList<Role> roles;
        qsizetype kept;
    };
    const Case cases[] = {
        {{Role::user, Role::assistant, Role::tool, Role::assistant}, 1},
        {{Role::user, Role::system}, 2},
        {{Role::assistant, Role::tool}, 0},
    };
    server.setDefaultResponse(SseScript::answer(QStringLiteral("Again")).response());
    for (const Case& c : cases) {
        vm().createNewConversation();
        QList<Message> history;
        for (const Role role : c.roles) {
            history.append(Message::make(role, rawValue(role)));
        }
        test::appendToCurrent(vm(), history);
        vm().setErrorMessage(QStringLiteral("earlier failure"));
        const qsizetype sent = chatRequests().size();

        vm().retryLastMessage();
        EXPECT_EQ(messages(), history.first(c.kept));
        EXPECT_EQ(test::listedConversations(vm()).first().messages, history.first(c.kept));
        EXPECT_TRUE(vm().isLoading());
        EXPECT_EQ(vm().errorMessage(), std::nullopt);
        ASSERT_TRUE(finishRuns());
        EXPECT_EQ(chatRequests().size(), sent + 1);
        EXPECT_EQ(messages().last().content, QStringLiteral("Again"));
    }
    EXPECT_FALSE(vm().undoSendAvailable());
}

TEST_F(Sending, ResumeRunsOnlyAPausedConversation) {
    start();
    server.setDefaultResponse(SseScript::answer(QStringLiteral("Resumed")).response());
    test::appendToCurrent(vm(), {Message::make(Role::user, QStringLiteral("Keep going"))});
    vm().resumeAgent();
    EXPECT_FALSE(vm().isLoading());
    EXPECT_TRUE(chatRequests().isEmpty());

    vm().setIsPaused(true);
    vm().resumeAgent();
    EXPECT_FALSE(vm().isPaused());
    EXPECT_TRUE(vm().isLoading());
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(chatRequests().size(), 1);
    EXPECT_EQ(messages().last().content, QStringLiteral("Resumed"));
}

// Whatever a request carries is in the file when the request arrives: the
// user's message, and in the request after a tool round the call and its result.
TEST_F(Sending, EveryMessageARequestCarriesIsInTheFileWhenItArrives) {
    start();
    serve(test::kRead, QStringLiteral("notes: ship on Friday"));
    std::mutex guard;
    QList<QStringList> storedOnArrival;
    QList<ScriptedResponse> answers{
        SseScript::toolCall(QStringLiteral("call_1"), test::kRead, QStringLiteral(R"({"path":"notes.txt"})"))
            .response(),
        SseScript::answer(QStringLiteral("Friday.")).response()};
    // On the server's thread, as the request arrives.
    server.setHandler([&, path = h.conversationsPath](const test::RecordedRequest& request) {
        if (request.path != kChatPath) {
            return ScriptedResponse::json(404, "{}");
        }
        QStringList stored;
        if (const auto conversations = decodeConversationsJson(test::readFile(path))) {
            for (const Conversation& conversation : *conversations) {
                for (const Message& message : conversation.messages) {
                    stored.append(message.content);
                }
            }
        }
        const std::lock_guard locked(guard);
        storedOnArrival.append(stored);
        return answers.takeFirst();
    });
    send(QStringLiteral("When do we ship?"));
    ASSERT_TRUE(finishRuns());
    const std::lock_guard locked(guard);
    ASSERT_EQ(storedOnArrival.size(), 2);
    EXPECT_EQ(storedOnArrival[0], QStringList{QStringLiteral("When do we ship?")});
    EXPECT_EQ(storedOnArrival[1], (QStringList{QStringLiteral("When do we ship?"), QString(),
                                               QStringLiteral("notes: ship on Friday")}));
}

} // namespace
} // namespace tolva
