// A whole run driven without a chat: a host that keeps one conversation in
// memory and answers the tool calls itself, a sink that writes down what the run
// shows, and the provider a loopback server playing scripted answers.

#include "core/keychain_storage.h"
#include "core/raw_enum.h"
#include "engine/run/run.h"
#include "engine/run/stream_failure.h"
#include "engine/sse_script.h"
#include "os/keychain_backend.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "support/event_wait.h"
#include "support/loopback_http_server.h"
#include "support/temporary_home.h"
#include "tools/dispatch/cancellable_sleep.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedResponse;
using test::SseScript;

// The provider's base address is set to the server's /v1 in SetUp, so its chat requests arrive at
// this path. The scripted answers are queued under it, and chatRequests() picks requests out by
// it.
const QString kChatPath = QStringLiteral("/v1/chat/completions");
const QString kRead = QStringLiteral("read_file");

// Keeps the run's one conversation and runs its calls: each call is answered
// "<name>:<arguments>", unless the tools are held, when they wait for the
// run's cancellation.
class MemoryHost final : public RunHost {
public:
    // conversation is declared before clock_ and so is initialised first. That is why it reads the
    // time from the parameter clock and not from the member.
    explicit MemoryHost(Clock& clock)
        : conversation(Conversation::make(QStringLiteral("Run"), clock.now())), clock_(clock) {}

    // The pointer leads into the host itself, so it is good only as long as the host lives. An id
    // other than the one conversation's gives null.
    const Conversation* conversationWithId(const QUuid& id) const override {
        return id == conversation.id ? &conversation : nullptr;
    }
    // The change is made in place, and the bool it returns is dropped. A foreign id does nothing.
    void changeConversation(const QUuid& id, const std::function<bool(Conversation&)>& change) override {
        if (id == conversation.id) {
            change(conversation);
        }
    }
    bool isOnScreen(const QUuid& id) const override { return id == conversation.id; }
    QCoro::Task<> storeBeforeSending() override { co_return; }
    bool hasPendingConversationSave() const override { return false; }
    void flushPendingConversationSave() override {}

    bool isSuperseded(quint64) const override { return false; }
    // One offered tool and a limit of 10 steps cover every script here: the longest run takes
    // three turns, two with tool calls and one with the answer.
    QCoro::Task<std::optional<RunPlan>> planRun(quint64, std::optional<QUuid>) override {
        RunPlan plan;
        plan.prompt = QStringLiteral("You help.");
        plan.tools.addBuiltIn(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
                        {QStringLiteral("function"),
                         QJsonObject{{QStringLiteral("name"), kRead},
                                     {QStringLiteral("parameters"),
                                      QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}}}}}},
            kRead);
        plan.stepLimit = 10;
        co_return plan;
    }
    // The prompt goes first as a system message and the history follows unchanged, so a request is
    // one message longer than its history. No history gives a request of the prompt alone.
    QList<Message> requestMessages(const QString& prompt, std::optional<QList<Message>> history,
                                   qint64) const override {
        QList<Message> request{Message::make(Message::Role::system, prompt)};
        request.append(history.value_or(QList<Message>()));
        return request;
    }
    void noteRequestFit(const QList<Message>&, const RunPlan&, bool) override {}
    void noteProviderAnswered() override { ++answered; }
    // The arguments are taken by value because this is a coroutine: the copies live in its frame
    // and stay valid across the wait below, whatever the caller does with its own.
    QCoro::Task<QList<ToolResult>> executeToolCallsParallel(QList<ToolCall> calls, OfferedTools offered,
                                                            CancellationToken cancellation,
                                                            std::optional<QUuid>) override {
        QList<ToolResult> results;
        // Calls are recorded before any waiting, so a test can watch ran to learn that held calls
        // are under way.
        for (const ToolCall& call : calls) {
            EXPECT_TRUE(offered.offers(call.name)) << call.name.toStdString();
            ran.append(call);
        }
        // The hour is counted on the fixture's manual clock, which the cancellation test never
        // advances, so there only the token ends this wait.
        if (holdTools) {
            co_await sleepUnlessCancelled(clock_, std::chrono::hours(1), cancellation);
        }
        // The token is read after the wait, so a call cancelled while held is answered "Error:
        // stopped", and otherwise read_file with {"path":"a"} gives read_file:{"path":"a"}. Each
        // call gets one result, at its own index.
        for (const ToolCall& call : calls) {
            results.append(ToolResult(cancellation.isCancelled() ? QStringLiteral("Error: stopped")
                                                                 : call.name + u':' + call.arguments));
        }
        co_return results;
    }

    const QString& workingDirectory() const override { return folder_; }
    AgentMode agentMode() const override { return AgentMode::fullStack; }
    EnhancedAIModel effectiveModel() const override { return {}; }
    QStringList takeInjectedLessonIds() override { return {}; }
    void saveToProjectMemoryIfEnabled(const Conversation&) override {}

    Conversation conversation;
    QList<ToolCall> ran;
    bool holdTools = false;
    int answered = 0;

private:
    // Held by reference, so the clock has to outlive the host. The fixture declares clock ahead of
    // host for this.
    Clock& clock_;
    QString folder_;
};

// What the run showed, in the order it showed it.
class RecordingSink final : public RunSink {
public:
    void setStreamingContent(const QString& content) override { streamed.append(content); }
    void setLiveAnswerCut(bool) override {}
    void setThinkingContent(const QString&) override {}
    void setIsThinking(bool) override {}
    // A cleared step is written down as 0, so a last entry of 0 stands for an indicator that was
    // taken away.
    void setCurrentAgentStep(const std::optional<int>& step) override { steps.append(step.value_or(0)); }
    void setCurrentAgentStepMax(const std::optional<int>&) override {}
    // The generation handed back is the number of strips so far, counting this one: 1 for the
    // first turn with calls, 2 for the second. The run passes it back to finishToolCalls, which
    // ties a finished call to its strip.
    quint64 showToolCalls(const QList<ToolCallStatus>& calls) override {
        QStringList ids;
        for (const ToolCallStatus& call : calls) {
            ids.append(call.id);
        }
        strips.append(ids);
        return strips.size();
    }
    // Each entry reads generation/index:callId, so 1/1:c2 is the second call of the first strip.
    void finishToolCalls(quint64 generation, const QList<FinishedToolCall>& calls) override {
        for (const FinishedToolCall& call : calls) {
            finished.append(QStringLiteral("%1/%2:%3").arg(generation).arg(call.index).arg(call.callId));
        }
    }
    void clearToolCallsLater() override {}
    // Clearing the note is recorded too, as an empty optional, so the last entry tells whether a
    // note is still showing.
    void setRetryNote(const std::optional<QString>& note) override { retryNotes.append(note); }
    void setErrorMessage(const std::optional<QString>& message) override {
        if (message) {
            errors.append(*message);
        }
    }
    void showStreamFailure(const StreamFailureNotice& notice) override { errors.append(notice.title); }
    void setFollowUpSuggestions(const QList<FollowUpSuggestion>&) override {}
    void runEnded(quint64 runId) override { ended.append(runId); }

    QStringList streamed;
    QList<int> steps;
    QList<QStringList> strips;
    QStringList finished;
    QList<std::optional<QString>> retryNotes;
    QStringList errors;
    QList<quint64> ended;
};

class RunWithoutAChat : public ::testing::Test {
protected:
    // Provider, model, key and address are all set before the service is built over the same
    // registry and defaults. Both providers point at the loopback server, so neither is configured
    // with an outside address.
    void SetUp() override {
        defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("openai"));
        defaults.set(QStringLiteral("CurrentAIModel"), QStringLiteral("gpt-5.2"));
        registry.updateProviderConfiguration(AIProvider::openAI, QStringLiteral("sk-test"),
                                             server.url(QStringLiteral("/v1")).toString());
        // The local models are looked for at start-up; the loopback answers nothing.
        registry.updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                             server.url(QStringLiteral("/")).toString());
        provider = std::make_unique<MultiProviderAIService>(registry, defaults);
    }

    void TearDown() override {
        // A run a failed case left going ends before what it uses goes.
        ticket.cancellation.cancel();
        // Cancelling only asks the run to stop. The wait lets the coroutine reach its end while
        // the host, sink and services it refers to still exist.
        EXPECT_TRUE(test::waitUntil([&] { return task.isReady(); }));
    }

    // Starts run `id` answering `text`, sent by the user.
    void start(quint64 id, const QString& text) {
        // The message is appended first because the ticket takes the id of the last message in the
        // conversation as the one to answer.
        host.conversation.messages.append(Message::make(Message::Role::user, text));
        ticket =
            RunTicket{id, CancellationToken(), host.conversation.id, host.conversation.messages.last().id};
        // The name is fully qualified because the fixture inherits a member called Run from the
        // test framework's base class, which would be found first.
        run = std::make_unique<::tolva::Run>(
            ticket, host, sink,
            RunServices{.clock = clock, .provider = *provider, .helpers = helpers, .activity = activity},
            alive);
        task = run->execute();
    }
    // Both conditions are needed: the coroutine has finished, and the sink was told of the end
    // under this very id.
    bool ended(quint64 id) {
        return test::waitUntil([&] { return task.isReady() && sink.ended.contains(id); });
    }

    void script(const SseScript& answer) { server.enqueue("POST", kChatPath, answer.response()); }
    QList<test::RecordedRequest> chatRequests() const {
        // Other requests, such as the look for local models, can reach the same server, so only
        // those on the chat path are counted.
        QList<test::RecordedRequest> chat;
        for (const test::RecordedRequest& request : server.requests()) {
            if (request.path == kChatPath) {
                chat.append(request);
            }
        }
        return chat;
    }
    // An index past the end gives an empty array instead of failing, and two such arrays compare
    // equal. Check the number of requests before comparing their messages.
    QJsonArray requestMessages(qsizetype index) const {
        return QJsonDocument::fromJson(chatRequests().value(index).body)
            .object()
            .value(QStringLiteral("messages"))
            .toArray();
    }
    // Gives one short string per stored message: tool(c1):result for a tool's answer, assistant[2]
    // for a turn that made two calls, and role:text for the rest. The text of a turn with calls is
    // not shown.
    QStringList stored() const {
        QStringList shape;
        for (const Message& message : host.conversation.messages) {
            shape.append(message.role == Message::Role::tool
                             ? u"tool("_s + message.toolCallId.value_or(QString()) + u"):"_s + message.content
                         : message.toolCalls
                             ? u"assistant["_s + QString::number(message.toolCalls->size()) + u"]"_s
                             : rawValue(message.role) + u':' + message.content);
        }
        return shape;
    }

    // The order of these members matters. Several are built from earlier ones (registry from
    // defaults and keychain, helpers and host from clock), and destruction goes in reverse, so
    // task goes before run and run before what it refers to.
    test::LoopbackHttpServer server;
    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("config/defaults.json"))};
    InMemoryKeychain keychainBackend;
    KeychainStorage keychain{keychainBackend};
    AIModelRegistry registry{defaults, keychain};
    std::unique_ptr<MultiProviderAIService> provider;
    ManualClock clock{Date::fromReferenceSeconds(787654400)};
    RunHelpers helpers{clock, GitCommandRunner::none(), home.file(QStringLiteral("confidence.json")),
                       defaults, AdversarialReviewer::none()};
    ActivityStore activity;
    MemoryHost host{clock};
    RecordingSink sink;
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    RunTicket ticket;
    std::unique_ptr<::tolva::Run> run;
    QCoro::Task<> task;
};

// Four requests are expected: the first yields c1 and c2, the second fails with a 500, the third
// repeats it and yields c3, and the fourth brings the answer.
TEST_F(RunWithoutAChat, TwoToolTurnsAndARetriedRequestEndInTheAnswer) {
    SseScript first;
    first.call(0, QStringLiteral("c1"), kRead, QStringLiteral(R"({"path":"a"})"))
        .call(1, QStringLiteral("c2"), kRead, QStringLiteral(R"({"path":"b"})"))
        .finish(QStringLiteral("tool_calls"));
    script(first);
    server.enqueue("POST", kChatPath,
                   ScriptedResponse::json(500, R"({"error":{"message":"The server had an error"}})"));
    script(SseScript::toolCall(QStringLiteral("c3"), kRead, QStringLiteral(R"({"path":"c"})")));
    script(SseScript::answer(QStringLiteral("Done.")));

    start(1, QStringLiteral("Read a, b and c."));
    // The failed request waits before it is made again, and only then goes.
    ASSERT_TRUE(test::waitUntil([&] { return !sink.retryNotes.isEmpty() && sink.retryNotes.last(); }));
    // The clock has not moved yet, so there are just the first request and the failed one. A third
    // here would mean the retry did not wait.
    EXPECT_EQ(chatRequests().size(), 2);
    // Moves the manual clock by exactly the delay of the first retry, which lets the waiting
    // request go without real time passing.
    clock.advance(StreamFailure::retryDelay(1));
    ASSERT_TRUE(ended(1));

    // The failed request leaves nothing in the conversation: the turn with c3 directly follows the
    // results of c1 and c2.
    EXPECT_EQ(stored(), (QStringList{u"user:Read a, b and c."_s, u"assistant[2]"_s,
                                     uR"(tool(c1):read_file:{"path":"a"})"_s,
                                     uR"(tool(c2):read_file:{"path":"b"})"_s, u"assistant[1]"_s,
                                     uR"(tool(c3):read_file:{"path":"c"})"_s, u"assistant:Done."_s}));
    // The calls of a turn ran together, and their results came back in call order.
    EXPECT_EQ(host.ran.size(), 3);
    EXPECT_EQ(sink.strips, (QList<QStringList>{{u"c1"_s, u"c2"_s}, {u"c3"_s}}));
    EXPECT_EQ(sink.finished, (QStringList{u"1/0:c1"_s, u"1/1:c2"_s, u"2/0:c3"_s}));
    // The retry sent what the failed request had sent.
    ASSERT_EQ(chatRequests().size(), 4);
    EXPECT_EQ(requestMessages(2), requestMessages(1));
    // The system prompt plus the six messages stored before the answer: the user's, two assistant
    // turns and three tool results.
    EXPECT_EQ(requestMessages(3).size(), 7);
    EXPECT_EQ(sink.retryNotes.last(), std::nullopt);
    EXPECT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u"; "_s).toStdString();
    EXPECT_EQ(sink.ended, QList<quint64>{1});
}

// Stops the run while its single tool call is held, and checks that the call still gets a stored
// result and that no further request goes out.
TEST_F(RunWithoutAChat, ACancelledRunAnswersItsRunningCallsAndAsksNoMore) {
    host.holdTools = true;
    script(SseScript::toolCall(QStringLiteral("c1"), kRead));
    // Queued so that a wrongly made second request would get a normal answer and show up in both
    // the stored messages and the request count.
    script(SseScript::answer(QStringLiteral("Never asked for.")));

    start(7, QStringLiteral("Read it."));
    // Waiting for the recorded call makes the cancellation fall while the tool is running.
    // Cancelled sooner, the run might end with no call to answer.
    ASSERT_TRUE(test::waitUntil([&] { return host.ran.size() == 1; }));
    ticket.cancellation.cancel();
    ASSERT_TRUE(ended(7));

    EXPECT_EQ(stored(), (QStringList{u"user:Read it."_s, u"assistant[1]"_s, u"tool(c1):Error: stopped"_s}));
    EXPECT_EQ(chatRequests().size(), 1);
    EXPECT_EQ(sink.steps.last(), 0) << "the step indicator is cleared";
    EXPECT_EQ(sink.ended, QList<quint64>{7});
}

} // namespace
} // namespace tolva
