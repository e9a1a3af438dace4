/*
 * Drives the chat view model's agent loop with scripted model replies and checks the stored
 * conversation, the next request and the state shown to the user. A test starts the view model,
 * queues replies, sends a message and pumps events until the run ends. In between, the loop joins
 * streamed call pieces, runs the tools and sends their results back, until an answer, the step
 * limit, a stop or a failure ends it. Time is a manual clock, so held tools and retry delays move
 * when a test advances it. One rule returns throughout: every stored tool call has a result.
 */
#include "agent_scenario.h"
#include "core/conversation_tool_calls.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "engine/request_messages.h"
#include "engine/run/run.h"
#include "engine/run/stream_failure.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <QRegularExpression>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;
using test::SseScript;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using test::kRead;
const QString kWrite = QStringLiteral("write_file");
const QString kList = QStringLiteral("list_directory");
// Stored as the result of a call that no tool ever received, either because the turn ended with
// another finish reason or because the stop came while the answer was streaming.
const QString kNotRun = QStringLiteral("Error: the tool call was not run.");

// The result the model gets for calling a tool outside the run's offer, naming that tool.
QString notOffered(const QString& name) {
    return QStringLiteral("Error: the tool '%1' is not available in this run.").arg(name);
}

// Adds to the shared scenario the check that a stopped run leaves a conversation that can be
// continued.
class AgentLoop : public test::AgentScenario {
protected:
    // After a stop: the conversation holds no unanswered call, and the next
    // run sends it, every call answered, and ends normally.
    void expectTheConversationGoesOn() {
        test::expectEveryCallAnswered(messages());
        // The count before sending doubles as the index of the request to come: after one request
        // the new one is number 1. Tests may thus call this after any number of requests.
        const qsizetype sent = chatRequests().size();
        script(SseScript::answer(QStringLiteral("Carrying on.")));
        send(QStringLiteral("Go on"));
        ASSERT_TRUE(finishRuns());
        ASSERT_EQ(chatRequests().size(), sent + 1);
        // Chat APIs reject a history in which a tool call has no result, so the request itself is
        // checked and not just the stored messages.
        test::expectEveryCallAnswered(requestMessages(sent));
        EXPECT_EQ(messages().last().content, QStringLiteral("Carrying on."));
        EXPECT_EQ(vm().errorMessage(), std::nullopt);
        test::expectEveryCallAnswered(messages());
    }
};

// ---- turns ----

TEST_F(AgentLoop, ATextOnlyTurnStoresOneAnswerAndEndsTheRun) {
    start();
    script(SseScript()
               .text(QStringLiteral("Hello"))
               .text(QStringLiteral(" world"))
               .finish(QStringLiteral("stop")));
    send(QStringLiteral("Hi"));
    // Loading is shown as soon as send() returns, before the event loop has delivered any reply.
    EXPECT_TRUE(vm().isLoading());
    ASSERT_TRUE(finishRuns());

    // shapeOf() gives each message as its role, with the names of its tool calls in brackets if it
    // has some.
    EXPECT_EQ(test::shapeOf(messages()), (QStringList{QStringLiteral("user"), QStringLiteral("assistant")}));
    EXPECT_EQ(messages().last().content, QStringLiteral("Hello world"));
    EXPECT_EQ(messages().last().toolCalls, std::nullopt);
    // The conversation list has to show the same messages as the open conversation.
    EXPECT_EQ(test::listedConversations(vm()).first().messages, messages());
    EXPECT_FALSE(vm().isLoading());
    // The text has moved into the stored message. If it stayed here as well, the chat would show
    // it twice.
    EXPECT_EQ(vm().streamingContent(), QString());
    EXPECT_EQ(vm().currentAgentStep(), std::nullopt);
    EXPECT_EQ(vm().currentAgentStepMax(), std::nullopt);
    EXPECT_EQ(vm().streamMetrics()->phase(), StreamMetrics::StreamPhase::complete());
    ASSERT_EQ(h.notifier.completed.size(), 1);
    EXPECT_EQ(h.notifier.completed[0].text, QStringLiteral("Hello world"));

    // The run offered exactly its tools, and the request carried the history.
    ASSERT_EQ(chatRequests().size(), 1);
    // Compared without regard to order: the set of tools matters, not their sequence.
    EXPECT_THAT(toolNames(requestBody(0)), ::testing::UnorderedElementsAreArray(kOfferedTools));
    EXPECT_EQ(requestMessages(0).last()[QStringLiteral("content")].toString(), QStringLiteral("Hi"));
}

TEST_F(AgentLoop, AnEmptyToolListIsSentAsNoTools) {
    start();
    // An allowlist that names no catalogue tool leaves the run nothing to offer.
    vm().setAppliedPresetToolAllowlist(QStringList{QStringLiteral("no_such_tool")});
    script(SseScript::answer(QStringLiteral("ok")));
    send(QStringLiteral("Hi"));
    ASSERT_TRUE(finishRuns());
    ASSERT_EQ(chatRequests().size(), 1);
    // The key itself is absent, rather than present with an empty array.
    EXPECT_FALSE(requestBody(0).contains(QStringLiteral("tools")));
}

TEST_F(AgentLoop, InterleavedPiecesRunInIndexOrderAndAnswerInCallOrder) {
    start();
    // The first call finishes last, so the stored order cannot come from completion.
    serveHeld(kRead, 2s, QStringLiteral("contents of a.txt"));
    serve(kList, QStringLiteral("a.txt"));
    // The pieces belong together by index, not by arrival. Index 1 starts first and becomes
    // "list_" + "directory"; index 0 becomes "read_" + "file" with the arguments {"path": +
    // "a.txt"}.
    script(SseScript()
               .call(1, QStringLiteral("call_b"), QStringLiteral("list_"), std::nullopt)
               .call(0, QStringLiteral("call_a"), QStringLiteral("read_"), QStringLiteral("{\"path\":"))
               .call(1, std::nullopt, QStringLiteral("directory"), QStringLiteral("{}"))
               // A later empty id leaves the call's id alone.
               .call(0, QString(), QStringLiteral("file"), QStringLiteral("\"a.txt\"}"))
               .finish(QStringLiteral("tool_calls")));
    script(SseScript::answer(QStringLiteral("Done.")));
    send(QStringLiteral("Look around"));

    // Both tools have started although the first is held for two seconds, so the second does not
    // wait for it.
    ASSERT_TRUE(pumpUntil([&] { return toolUses.size() == 2; }));
    EXPECT_EQ(toolUses[0].name, kRead);
    EXPECT_EQ(toolUses[0].arguments, (QJsonObject{{QStringLiteral("path"), QStringLiteral("a.txt")}}));
    EXPECT_EQ(toolUses[1].name, kList);
    ASSERT_EQ(vm().activeToolCalls().size(), 2);
    // The strip follows the call order too: entry 0 is the held read.
    EXPECT_EQ(vm().activeToolCalls()[0].status, ToolCallStatus::ToolRunStatus::running);
    // Releases the read, which finishes after the listing. The results below must still stand in
    // call order.
    h.clock.advance(2s);
    ASSERT_TRUE(finishRuns());

    const QList<Message> stored = messages();
    ASSERT_EQ(test::shapeOf(stored),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[read_file,list_directory]"),
                           QStringLiteral("tool"), QStringLiteral("tool"), QStringLiteral("assistant")}));
    EXPECT_EQ(*stored[1].toolCalls,
              (QList<ToolCall>{{QStringLiteral("call_a"), kRead, QStringLiteral("{\"path\":\"a.txt\"}")},
                               {QStringLiteral("call_b"), kList, QStringLiteral("{}")}}));
    EXPECT_EQ(stored[2].toolCallId, QStringLiteral("call_a"));
    EXPECT_EQ(stored[2].content, QStringLiteral("contents of a.txt"));
    EXPECT_EQ(stored[3].toolCallId, QStringLiteral("call_b"));
    EXPECT_EQ(stored[3].content, QStringLiteral("a.txt"));
    // The strip shows both calls finished until it is cleared after the run.
    ASSERT_EQ(vm().activeToolCalls().size(), 2);
    EXPECT_EQ(vm().activeToolCalls()[1].status, ToolCallStatus::ToolRunStatus::completed);
    // The strip goes by the same manual clock, so it empties exactly when the delay has passed.
    h.clock.advance(ChatViewModel::kToolStripClearDelay);
    EXPECT_TRUE(vm().activeToolCalls().isEmpty());
    ASSERT_EQ(chatRequests().size(), 2);
    test::expectEveryCallAnswered(requestMessages(1));
}

TEST_F(AgentLoop, TheStepLimitRunsTheLastTurnsCallsAndSendsNoFurtherRequest) {
    // Set before start(), so the view model is created with the limit in place.
    h.defaults.set(QStringLiteral("MaxAgentSteps"), 5);
    start();
    serve(kRead, QStringLiteral("more to read"));
    // One reply more than the limit allows. A loop that went a turn too far would find an answer
    // and show up as a sixth request.
    for (int turn = 1; turn <= 6; ++turn) {
        script(SseScript::toolCall(QStringLiteral("call_%1").arg(turn), kRead));
    }
    send(QStringLiteral("Read everything"));
    ASSERT_TRUE(finishRuns());

    EXPECT_EQ(chatRequests().size(), 5);
    EXPECT_EQ(toolUses.size(), 5);
    const QList<Message> stored = messages();
    // The user's message, a call and a result for each of five turns, and the closing notice: 12
    // in all.
    ASSERT_EQ(stored.size(), 1 + 5 * 2 + 1);
    // Turn n stores its call at index 2n - 1 and its result at 2n, so index 10 is the result of
    // turn 5. The last turn's call was run although no request followed it.
    EXPECT_EQ(stored[10].role, Message::Role::tool);
    EXPECT_EQ(stored[10].toolCallId, QStringLiteral("call_5"));
    EXPECT_EQ(stored.last().role, Message::Role::assistant);
    // The notice is stored as an assistant message, so the conversation can be taken up again
    // after it.
    EXPECT_EQ(stored.last().content,
              QStringLiteral(
                  "I've reached the maximum iteration limit (5 turns). The task may be partially complete. "
                  "You can continue by sending another message."));
    EXPECT_EQ(vm().currentAgentStep(), std::nullopt);
    test::expectEveryCallAnswered(stored);
}

// The finish reason decides whether calls run: "stop" ends the turn even when calls came with it.
// They are still answered, because an unanswered call would make the conversation unusable for the
// next request.
TEST_F(AgentLoop, CallsUnderTheFinishReasonStopAreStoredAnsweredAndNotRun) {
    start();
    serve(kRead, QStringLiteral("contents"));
    script(SseScript()
               .text(QStringLiteral("Here you go."))
               .call(0, QStringLiteral("call_1"), kRead, QStringLiteral("{}"))
               .finish(QStringLiteral("stop")));
    send(QStringLiteral("Read it"));
    ASSERT_TRUE(finishRuns());

    EXPECT_TRUE(toolUses.isEmpty());
    // No tool ran, so there is nothing to send back to the model.
    EXPECT_EQ(chatRequests().size(), 1);
    EXPECT_EQ(test::shapeOf(messages()),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[read_file]"),
                           QStringLiteral("tool")}));
    EXPECT_EQ(messages().last().content, kNotRun);
}

// ---- what the calls receive ----

TEST_F(AgentLoop, ArgumentsThatAreNoObjectAreRefusedAndEmptyOnesAreNoArguments) {
    start();
    serve(kRead, QStringLiteral("read"));
    struct Case {
        QString arguments;
        QString result;
    };
    // Empty arguments count as an empty object. "[]" and "42" can be parsed, but neither is an
    // object, and a tool takes its arguments by name.
    const Case cases[] = {
        {QString(), QStringLiteral("read")},
        {QStringLiteral("[]"), QStringLiteral("Error: could not parse tool arguments as JSON")},
        {QStringLiteral("42"), QStringLiteral("Error: could not parse tool arguments as JSON")},
    };
    // All three calls go into one turn, so a refused one must not keep the others from being
    // handled.
    SseScript turn;
    for (int i = 0; i < 3; ++i) {
        turn.call(i, QStringLiteral("call_%1").arg(i), kRead, cases[i].arguments);
    }
    script(turn.finish(QStringLiteral("tool_calls")));
    script(SseScript::answer(QStringLiteral("ok")));
    send(QStringLiteral("Read"));
    ASSERT_TRUE(finishRuns());

    ASSERT_EQ(toolUses.size(), 1);
    EXPECT_EQ(toolUses[0].arguments, QJsonObject());
    const QList<Message> stored = messages();
    // User message, call message, three results and the answer; the result of call i is therefore
    // at 2 + i.
    ASSERT_EQ(stored.size(), 6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stored[2 + i].toolCallId, QStringLiteral("call_%1").arg(i));
        EXPECT_EQ(stored[2 + i].content, cases[i].result) << cases[i].arguments.toStdString();
    }
    // The log has its newest entry first, so this is the refused call with "42".
    EXPECT_EQ(vm().activityStore()->entries().first().success, false);
}

TEST_F(AgentLoop, OnlyTheToolsOfferedInTheRunMayRun) {
    // The write tool is on this denylist and on the allowlist below: the denial has to win. The
    // listing tool is missing from the allowlist alone, so the two calls are refused for different
    // reasons.
    h.defaults.set(QStringLiteral("UserToolDenylist"), QJsonArray{kWrite});
    start();
    vm().setAppliedPresetToolAllowlist(QStringList{kRead, kWrite});
    // All three tools could answer, so a refusal cannot come from a missing tool.
    serve(kRead, QStringLiteral("read"));
    serve(kWrite, QStringLiteral("written"));
    serve(kList, QStringLiteral("listed"));
    script(
        SseScript()
            .call(0, QStringLiteral("call_w"), kWrite, QStringLiteral("{\"path\":\"x\",\"content\":\"y\"}"))
            .call(1, QStringLiteral("call_l"), kList, QStringLiteral("{}"))
            .finish(QStringLiteral("tool_calls")));
    script(SseScript::answer(QStringLiteral("ok")));
    send(QStringLiteral("Change things"));
    ASSERT_TRUE(finishRuns());

    // The request already left out both tools; the model calls them all the same.
    EXPECT_EQ(toolNames(requestBody(0)), QStringList{kRead});
    EXPECT_TRUE(toolUses.isEmpty());
    const QList<Message> stored = messages();
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored[2].content, notOffered(kWrite));
    EXPECT_EQ(stored[3].content, notOffered(kList));
    // A refused write changed no file and must not appear among the run's changes.
    EXPECT_TRUE(vm().currentRunCodeChanges().isEmpty());
}

TEST_F(AgentLoop, CallsWithoutAnIdGetOneThatTheirResultsCarry) {
    start();
    serve(kRead, QStringLiteral("read"));
    serve(kList, QStringLiteral("listed"));
    // Neither call brings an id. The loop has to make them up before storing, since a result finds
    // its call by the id.
    script(SseScript()
               .call(0, std::nullopt, kRead, QStringLiteral("{}"))
               .call(1, std::nullopt, kList, QStringLiteral("{}"))
               .finish(QStringLiteral("tool_calls")));
    script(SseScript::answer(QStringLiteral("ok")));
    send(QStringLiteral("Read"));
    ASSERT_TRUE(finishRuns());

    const QList<Message> stored = messages();
    ASSERT_EQ(stored.size(), 5);
    const QList<ToolCall> calls = *stored[1].toolCalls;
    // The generated form: "call_" and eight hexadecimal digits in capitals.
    const QRegularExpression generated(QStringLiteral("^call_[0-9A-F]{8}$"));
    EXPECT_TRUE(generated.match(calls[0].id).hasMatch()) << calls[0].id.toStdString();
    EXPECT_NE(calls[0].id, calls[1].id);
    EXPECT_EQ(stored[2].toolCallId, calls[0].id);
    EXPECT_EQ(stored[3].toolCallId, calls[1].id);
    // One message precedes the history in the request, so stored message 1 is found at index 2 and
    // its first result at index 3.
    const QJsonArray sent = requestMessages(1);
    EXPECT_EQ(sent[2][QStringLiteral("tool_calls")][0][QStringLiteral("id")].toString(), calls[0].id);
    EXPECT_EQ(sent[3][QStringLiteral("tool_call_id")].toString(), calls[0].id);
}

TEST_F(AgentLoop, ARepeatedIdGetsAFreshOneAndANamelessCallIsAnsweredWithoutRunning) {
    start();
    serve(kRead, QStringLiteral("read"));
    serve(kList, QStringLiteral("listed"));
    // The second call repeats the first one's id, which would leave two results for one id. The
    // third has an id but no name.
    script(SseScript()
               .call(0, QStringLiteral("call_1"), kRead, QStringLiteral("{}"))
               .call(1, QStringLiteral("call_1"), kList, QStringLiteral("{}"))
               .call(2, QStringLiteral("call_3"), std::nullopt, QStringLiteral("{}"))
               .finish(QStringLiteral("tool_calls")));
    script(SseScript::answer(QStringLiteral("ok")));
    send(QStringLiteral("Look around"));
    ASSERT_TRUE(finishRuns());

    // Both named calls ran; the nameless one never reached a tool.
    ASSERT_EQ(toolUses.size(), 2);
    const QList<Message> stored = messages();
    // The nameless call is stored under a substitute name, because it still needs one when the
    // history is sent.
    ASSERT_EQ(test::shapeOf(stored),
              (QStringList{QStringLiteral("user"),
                           QStringLiteral("assistant[read_file,list_directory,unnamed_tool]"),
                           QStringLiteral("tool"), QStringLiteral("tool"), QStringLiteral("tool"),
                           QStringLiteral("assistant")}));
    const QList<ToolCall> calls = *stored[1].toolCalls;
    // The first holder of an id keeps it, and only the repetition gets a new one.
    EXPECT_EQ(calls[0].id, QStringLiteral("call_1"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^call_[0-9A-F]{8}$")).match(calls[1].id).hasMatch())
        << calls[1].id.toStdString();
    EXPECT_EQ(calls[2].id, QStringLiteral("call_3"));
    const QStringList results{stored[2].content, stored[3].content, stored[4].content};
    // The nameless call's answer takes its place in call order, after the results of the tools
    // that ran.
    EXPECT_EQ(results, (QStringList{QStringLiteral("read"), QStringLiteral("listed"),
                                    TurnToolCalls::kNamelessCallResult}));
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(stored[2 + i].toolCallId, calls[i].id);
    }
    // The next request carries three distinct ids, each answered.
    const QJsonArray sent = requestMessages(1);
    // A set drops duplicates, so three entries mean three different ids.
    QSet<QString> ids;
    for (const QJsonValue& call : sent[2][QStringLiteral("tool_calls")].toArray()) {
        ids.insert(call[QStringLiteral("id")].toString());
        EXPECT_FALSE(call[QStringLiteral("function")][QStringLiteral("name")].toString().isEmpty());
    }
    EXPECT_EQ(ids.size(), 3);
    test::expectEveryCallAnswered(sent);
}

TEST_F(AgentLoop, ResultsAreCutAndFileWritesRecorded) {
    start();
    // Well above the limit of 12000 used below, so the result has to be cut.
    const QString longResult(30000, u'x');
    serve(kRead, longResult);
    serve(kWrite, QStringLiteral("Wrote 1 line"));
    // The read names its files in a list and the write names a single path; the activity log has
    // to find a file in both forms.
    script(SseScript()
               .call(0, QStringLiteral("call_r"), kRead, QStringLiteral("{\"paths\":[\"a\",\"b\"]}"))
               .call(1, QStringLiteral("call_w"), kWrite,
                     QStringLiteral("{\"path\":\"src/a.cpp\",\"content\":\"x\"}"))
               .finish(QStringLiteral("tool_calls")));
    // Stalled, so the run's changes can be looked at before its clean-up.
    script(SseScript().text(QStringLiteral("Looking\n")).stalledAfter(1));
    send(QStringLiteral("Go"));
    ASSERT_TRUE(pumpUntil([&] { return vm().streamingContent() == QStringLiteral("Looking\n"); }));

    const QList<Message> stored = messages();
    // The expected text comes from the same function with the limit spelled out: this checks that
    // the loop applies it, not how the cut looks.
    EXPECT_EQ(stored[2].content, ConversationToolCalls::truncateToolResult(longResult, 12000));
    // The read left no change behind. The write is recorded as an edit, with the path as the model
    // gave it.
    ASSERT_EQ(vm().currentRunCodeChanges().size(), 1);
    EXPECT_EQ(vm().currentRunCodeChanges()[0].filePath, QStringLiteral("src/a.cpp"));
    EXPECT_EQ(vm().currentRunCodeChanges()[0].operation, CodeChange::Operation::edited);
    const QList<ActivityEntry> logged = vm().activityStore()->entries();
    ASSERT_EQ(logged.size(), 2);
    // The newest entry is first, so the read, call 0, is at index 1. Of its two paths the first is
    // logged.
    EXPECT_EQ(logged[1].metadata->filePath, QStringLiteral("a"));
    EXPECT_EQ(logged[0].metadata->filePath, QStringLiteral("src/a.cpp"));
    EXPECT_EQ(logged[0].conversationId, vm().currentConversation()->id);
    // The strip keeps a shorter piece of the result than the conversation does: 200 characters.
    EXPECT_EQ(vm().activeToolCalls()[0].result->size(), 200);

    // The stalled reply would not end by itself, so the run is stopped before waiting for it.
    vm().cancelCurrentRun();
    ASSERT_TRUE(finishRuns());
}

// ---- stopping a run ----

TEST_F(AgentLoop, CancelledBeforeTheFirstTurnSendsNothingAndCleansUp) {
    // The run waits for its MCP server when the stop comes.
    struct HeldServers final : MCPClient {
        // Uses the scenario's clock, so the wait below ends when the test says so.
        explicit HeldServers(ManualClock& clock) : clock(clock) {}
        QCoro::Task<QList<QJsonObject>> fetchTools(MCPServerConfig) override {
            if (hold) {
                // Sleeps with a token of its own that nobody cancels. The stop of the run cannot
                // end this wait, which places the stop firmly before the first turn.
                co_await sleepUnlessCancelled(clock, 10s, CancellationToken());
            }
            co_return QList<QJsonObject>();
        }
        // Needed to complete the interface; the server offers no tools to call.
        QCoro::Task<QString> callTool(MCPServerConfig, QString, QJsonObject, CancellationToken) override {
            co_return QString();
        }
        ManualClock& clock;
        // Cleared before the next run, which would otherwise wait on the clock again.
        bool hold = true;
    } servers(h.clock);
    // Without an enabled server in this file the run would have nothing to fetch and nothing to
    // wait for.
    h.home.write(QStringLiteral(".tolva/mcp-servers.json"), R"({"servers": [
        {"id": "slow", "name": "Slow", "enabled": true, "transport": {"type": "stdio", "command": "slow"}}]})");
    start();
    vm().setMCPClient(servers);

    send(QStringLiteral("Start"));
    // No event is processed between the send and the stop.
    vm().cancelCurrentRun();
    // The chat stops loading at once, while the run itself is still waiting for the server.
    EXPECT_FALSE(vm().isLoading());
    // Lets the fetch return, so the run can continue, notice the stop and end.
    h.clock.advance(10s);
    ASSERT_TRUE(finishRuns());

    EXPECT_TRUE(chatRequests().isEmpty());
    EXPECT_EQ(test::shapeOf(messages()), QStringList{QStringLiteral("user")});
    EXPECT_EQ(vm().currentAgentStep(), std::nullopt);
    EXPECT_EQ(vm().currentAgentStepMax(), std::nullopt);
    // Unlike a stop in the middle of a stream, a stop at this point still goes through the
    // clean-up, which notifies once.
    EXPECT_EQ(h.notifier.completed.size(), 1);
    servers.hold = false;
    expectTheConversationGoesOn();
}

TEST_F(AgentLoop, CancelledWhileTheAnswerStreamsKeepsTheTextAndAnswersItsCalls) {
    start();
    serve(kRead, QStringLiteral("read"));
    // The call's piece comes before the text the test waits for.
    script(SseScript()
               .text(QStringLiteral("Let me "))
               .call(0, QStringLiteral("call_1"), kRead, QStringLiteral("{}"))
               .text(QStringLiteral("look\n"))
               .finish(QStringLiteral("tool_calls"))
               .stalledAfter(3));
    send(QStringLiteral("Look"));
    ASSERT_TRUE(pumpUntil([&] { return vm().streamingContent() == QStringLiteral("Let me look\n"); }));
    vm().cancelCurrentRun();
    ASSERT_TRUE(finishRuns());

    EXPECT_TRUE(toolUses.isEmpty());
    // The call is stored along with the text, so it needs the answer saying it was not run.
    EXPECT_EQ(test::shapeOf(messages()),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[read_file]"),
                           QStringLiteral("tool")}));
    EXPECT_EQ(messages()[1].content, QStringLiteral("Let me look\n"));
    EXPECT_EQ(messages()[2].content, kNotRun);
    EXPECT_EQ(vm().currentAgentStep(), std::nullopt);
    EXPECT_EQ(vm().currentAgentStepMax(), std::nullopt);
    EXPECT_EQ(vm().streamingContent(), QString());
    // No clean-up after a stop in the middle of a stream.
    EXPECT_TRUE(h.notifier.completed.isEmpty());
    expectTheConversationGoesOn();
}

TEST_F(AgentLoop, CancelledWhileToolsRunStoresTheirResultsAndCleansUp) {
    start();
    // Held for an hour the test does not let pass: just the stop can end the tool.
    serveHeld(kRead, 1h, QStringLiteral("read"));
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead));
    send(QStringLiteral("Read"));
    ASSERT_TRUE(pumpUntil([&] { return toolUses.size() == 1; }));
    vm().cancelCurrentRun();
    ASSERT_TRUE(finishRuns());

    EXPECT_EQ(chatRequests().size(), 1);
    EXPECT_EQ(test::shapeOf(messages()),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[read_file]"),
                           QStringLiteral("tool")}));
    // The tool had started, so its own result is stored and not the text for calls that were not
    // run.
    EXPECT_EQ(messages()[2].content, QStringLiteral("Error: stopped"));
    // The stream had already ended when the stop came, so the clean-up runs here.
    EXPECT_EQ(h.notifier.completed.size(), 1);
    expectTheConversationGoesOn();
}

TEST_F(AgentLoop, ANewSendStopsTheRunningOneAndStartsWhenItHasFinished) {
    start();
    serveHeld(kRead, 1h, QStringLiteral("read"));
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead));
    send(QStringLiteral("First"));
    ASSERT_TRUE(pumpUntil([&] { return toolUses.size() == 1; }));

    // Stalled, so the second run can be looked at while it is still active.
    script(SseScript().text(QStringLiteral("Second\n")).stalledAfter(1));
    // Sent while the first run's tool is held. Sending is enough to stop that run; no separate
    // cancel is needed.
    send(QStringLiteral("Second"));
    EXPECT_TRUE(vm().isLoading());
    ASSERT_TRUE(pumpUntil([&] { return vm().streamingContent() == QStringLiteral("Second\n"); }));

    // The first run's result went in before the new message, and nothing else of it.
    EXPECT_EQ(test::shapeOf(messages()),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[read_file]"),
                           QStringLiteral("tool"), QStringLiteral("user")}));
    EXPECT_EQ(messages()[2].content, QStringLiteral("Error: stopped"));
    ASSERT_EQ(chatRequests().size(), 2);
    test::expectEveryCallAnswered(requestMessages(1));
    EXPECT_TRUE(vm().isLoading());
    // The counters are those of the new run. Had the first run reset them when it ended, they
    // would be empty here.
    EXPECT_EQ(vm().currentAgentStepMax(), 200);
    EXPECT_EQ(vm().currentAgentStep(), 1);
    // The run that was replaced does not announce a completion.
    EXPECT_TRUE(h.notifier.completed.isEmpty());

    // The new run is the one the stop reaches.
    vm().cancelCurrentRun();
    ASSERT_TRUE(finishRuns());
    EXPECT_FALSE(vm().isLoading());
    EXPECT_EQ(messages().last().content, QStringLiteral("Second\n"));
    test::expectEveryCallAnswered(messages());
}

TEST_F(AgentLoop, TheRunKeepsToItsConversationWhenAnotherIsShown) {
    start();
    // Held long enough to switch conversations while the tool is at work.
    serveHeld(kRead, 10s, QStringLiteral("contents"));
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead));
    script(SseScript::answer(QStringLiteral("All read.")));
    send(QStringLiteral("Read the file"));
    // Taken before the switch, since the current conversation is another one afterwards.
    const QUuid runConversation = vm().currentConversation()->id;
    ASSERT_TRUE(pumpUntil([&] { return toolUses.size() == 1; }));
    EXPECT_EQ(toolUses[0].context.conversationId, runConversation);

    vm().createNewConversation();
    // A copy, so that any change to the conversation on screen shows in the comparison later.
    const Conversation other = *vm().currentConversation();
    // The tool finishes while the other conversation is open. Its result, the second request and
    // the answer must all go to the first.
    h.clock.advance(10s);
    ASSERT_TRUE(finishRuns());

    // What is on screen is untouched; the run's conversation has its whole turn.
    EXPECT_EQ(*vm().currentConversation(), other);
    const auto listed = test::listedConversation(vm(), runConversation);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(test::shapeOf(listed->messages),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[read_file]"),
                           QStringLiteral("tool"), QStringLiteral("assistant")}));
    EXPECT_EQ(listed->messages.last().content, QStringLiteral("All read."));
    // The second request was built from the run's conversation.
    ASSERT_EQ(chatRequests().size(), 2);
    // Index 1 is the user's message, behind the one that precedes the history.
    EXPECT_EQ(requestMessages(1)[1][QStringLiteral("content")].toString(), QStringLiteral("Read the file"));
    EXPECT_EQ(h.notifier.completed.last().conversationId, runConversation);

    // The run's conversation reaches the file whole; the one shown, with no
    // message, is not stored.
    const auto stored = h.storedConversations();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1);
    EXPECT_EQ(stored->at(0).id, runConversation);
    EXPECT_EQ(test::shapeOf(stored->at(0).messages), test::shapeOf(listed->messages));
}

TEST_F(AgentLoop, DeletingTheRunsConversationEndsTheRun) {
    start();
    serveHeld(kRead, 10s, QStringLiteral("contents"));
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead));
    // Queued so that a run that went on by mistake would get its answer and be noticed by the
    // request count.
    script(SseScript::answer(QStringLiteral("Nobody reads this.")));
    send(QStringLiteral("Read"));
    ASSERT_TRUE(pumpUntil([&] { return toolUses.size() == 1; }));

    // The conversation disappears while its tool is running, and the result arriving afterwards
    // has no place to go.
    vm().deleteConversation(*vm().currentConversation());
    h.clock.advance(10s);
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(chatRequests().size(), 1);
    EXPECT_TRUE(vm().conversations().isEmpty());
    EXPECT_FALSE(vm().isLoading());
    // With its conversation gone, the run has no completion to announce.
    EXPECT_TRUE(h.notifier.completed.isEmpty());
}

TEST_F(AgentLoop, ClosingTheChatAnswersTheCallsStillRunningInTheFile) {
    start();
    serveHeld(kRead, 1h, QStringLiteral("read"));
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead));
    send(QStringLiteral("Read"));
    ASSERT_TRUE(pumpUntil([&] { return toolUses.size() == 1; }));

    // Destroys the view model in the middle of a run. The answers to open calls must be in the
    // file by the time this returns, because no later step could write them.
    h.viewModel.reset();
    const auto stored = decodeConversationsJson(test::readFile(h.conversationsPath));
    ASSERT_TRUE(stored.has_value());
    const QList<Message> kept = stored->first().messages;
    EXPECT_EQ(test::shapeOf(kept),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[read_file]"),
                           QStringLiteral("tool")}));
    // A text of its own, different from that of a tool that was stopped and that of a call that
    // was not run.
    EXPECT_EQ(kept.last().content, Run::kCallInterruptedResult);
    // The stopped tool's run may wake later; nothing of the view model is left for it.
    QCoreApplication::processEvents();
}

// ---- stream failures ----

TEST_F(AgentLoop, RetriesAreCountedPerRequest) {
    start();
    serve(kRead, QStringLiteral("read"));
    test::LogCapture log;
    // A 503 counts as temporary and is therefore tried again.
    const auto overloaded = [] {
        return ScriptedResponse::json(503, R"({"error":{"message":"overloaded"}})");
    };
    // The first request succeeds. If attempts were counted over the whole run, the second request
    // would begin with one already used and give up too early.
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead));
    for (int i = 0; i < 4; ++i) {
        script(overloaded());
    }
    send(QStringLiteral("Read"));

    // The second request fails four times: it waits 1, 4 and 9 s, then gives up.
    int expectedRequests = 2;
    // The wait is the square of the attempt number: 1, 4 and 9 seconds.
    for (const int wait : {1, 4, 9}) {
        SCOPED_TRACE(wait);
        const std::string announced = QStringLiteral("follows in %1 s").arg(wait).toStdString();
        // The clock may move only after the wait has been announced. Advanced earlier, the time
        // would pass before the retry is waiting for it.
        ASSERT_TRUE(
            pumpUntil([&] { return log.text("com.tolva.app.ai").find(announced) != std::string::npos; }));
        ASSERT_EQ(chatRequests().size(), expectedRequests);
        // Stops one millisecond short, which proves the full wait is kept and not merely some
        // wait.
        h.clock.advance(std::chrono::seconds(wait) - 1ms);
        // Expected to run out without success: it gives a premature request the chance to appear.
        EXPECT_FALSE(pumpUntil([&] { return chatRequests().size() > expectedRequests; }, 100));
        h.clock.advance(1ms);
        ++expectedRequests;
        ASSERT_TRUE(pumpUntil([&] { return chatRequests().size() == expectedRequests; }));
    }
    ASSERT_TRUE(finishRuns());
    // One request for the first turn and four attempts for the second.
    EXPECT_EQ(chatRequests().size(), 5);
    EXPECT_EQ(vm().errorMessage(),
              QStringLiteral("Service temporarily unavailable. Please retry in a moment."));
    EXPECT_EQ(vm().streamErrorMessage(), vm().errorMessage());
    EXPECT_EQ(vm().currentAgentStep(), std::nullopt);
    ASSERT_EQ(h.notifier.failed.size(), 1);
    EXPECT_EQ(h.notifier.failed[0].text, *vm().errorMessage());
    EXPECT_TRUE(h.notifier.completed.isEmpty());
}

TEST_F(AgentLoop, AFailedStreamKeepsThePartialAnswerAndShowsTheProvidersMessage) {
    start();
    serve(kRead, QStringLiteral("read"));
    // Takes a normal reply apart to put an error into the stream. Text and a complete call arrive
    // before it, so both have to be dealt with.
    QByteArray body = SseScript()
                          .text(QStringLiteral("Half an ans"))
                          .call(0, QStringLiteral("call_1"), kRead, QStringLiteral("{}"))
                          .response()
                          .body();
    // Removes the end marker, which must be the last event of the body, so that the error event
    // takes its place.
    body.chop(QByteArray("data: [DONE]\n\n").size());
    body += "data: {\"error\":{\"message\":\"Invalid key\",\"code\":401}}\n\n";
    script(ScriptedResponse::sse(body));
    send(QStringLiteral("Answer"));
    ASSERT_TRUE(finishRuns());

    // Code 401 will not improve by trying again, so the one request stays the only one.
    EXPECT_EQ(chatRequests().size(), 1);
    EXPECT_TRUE(toolUses.isEmpty());
    // The call is dropped together with the failure: no brackets after "assistant", and hence no
    // result to store. After a stop, by contrast, it would be kept and answered.
    EXPECT_EQ(test::shapeOf(messages()), (QStringList{QStringLiteral("user"), QStringLiteral("assistant")}));
    EXPECT_EQ(messages().last().content,
              QStringLiteral("Half an ans\n\n(Partial response: stream interrupted.)"));
    EXPECT_EQ(vm().errorMessage(), QStringLiteral("Invalid key"));
    // The partial text is kept here without the note that the stored message has.
    EXPECT_EQ(vm().streamErrorPartialContent(), QStringLiteral("Half an ans"));
    EXPECT_EQ(vm().streamingContent(), QString());
    EXPECT_TRUE(vm().streamMetrics()->phase().isError());
}

// ---- the pure rules ----

TEST(AgentLoopRules, RetryOnlyTransientFailuresUpToTheThirdAttempt) {
    // The attempt is the number of the one that just failed, starting at 1.
    struct Case {
        StreamError error;
        int attempt;
        bool retried;
    };
    // A timeout is tried again after attempts 1 to 3 and given up after the 4th, so a request goes
    // out four times at most. An unknown host, a rejected key or a missing model would fail the
    // same way again and gets no second attempt.
    const Case cases[] = {
        {URLError{URLError::Code::timedOut, {}}, 1, true},
        {URLError{URLError::Code::timedOut, {}}, 3, true},
        {URLError{URLError::Code::timedOut, {}}, 4, false},
        {URLError{URLError::Code::networkConnectionLost, {}}, 2, true},
        {URLError{URLError::Code::cannotFindHost, {}}, 1, false},
        {ServiceError::apiError(502), 1, true},
        {ServiceError::apiError(429, QStringLiteral("slow down")), 1, true},
        {ServiceError::apiError(401, QStringLiteral("bad key")), 1, false},
        {ServiceError::networkError(), 1, false},
        {AIServiceError{AIServiceError::Kind::noModelSelected}, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(::tolva::StreamFailure::shouldRetry(c.error, c.attempt), c.retried)
            << c.error.description().toStdString() << " attempt " << c.attempt;
    }
    // The delay is the square of the attempt in seconds, up to a ceiling: attempt 3 waits 9 s, and
    // attempt 5 waits 20 s instead of 25.
    EXPECT_EQ(::tolva::StreamFailure::retryDelay(1), 1s);
    EXPECT_EQ(::tolva::StreamFailure::retryDelay(3), 9s);
    EXPECT_EQ(::tolva::StreamFailure::retryDelay(5), 20s);
}

TEST(AgentLoopRules, FriendlyMessagesNameTheFailure) {
    struct Case {
        StreamError error;
        QString text;
    };
    // Known failures get a fixed wording that drops the detail: the host of a timeout and the
    // "quota" of a 429 do not appear. The 401 keeps the provider's own text, and a 400 without
    // text falls back to the error's description.
    const Case cases[] = {
        {URLError{URLError::Code::timedOut, QStringLiteral("api.example.com")},
         QStringLiteral("Request timed out. Please retry or choose a faster model.")},
        {URLError{URLError::Code::cannotFindHost, {}},
         QStringLiteral("DNS lookup failed. Check your internet connection.")},
        {URLError{URLError::Code::badServerResponse, {}},
         QStringLiteral("Network error: The server sent a response that could not be read.")},
        {ServiceError::apiError(429, QStringLiteral("quota")),
         QStringLiteral("Rate limit reached. Please wait a moment and try again.")},
        {ServiceError::apiError(401, QStringLiteral("Incorrect API key")),
         QStringLiteral("Incorrect API key")},
        {ServiceError::apiError(400), ServiceError::apiError(400).description()},
        {ServiceError::missingAPIKey(), ServiceError::missingAPIKey().description()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(::tolva::StreamFailure::friendlyErrorMessage(c.error), c.text);
    }
}

TEST(AgentLoopRules, ThinkingBlocksAreSplitFromTheVisibleText) {
    struct Case {
        QString text;
        QString visible;
        QString thinking;
    };
    // Several blocks are joined without a separator, "A" and "B" giving "AB". A block still open
    // takes the rest of the text, as happens while an answer is streaming.
    const Case cases[] = {
        {QStringLiteral("one <thinking>two</thinking>three"), QStringLiteral("one three"),
         QStringLiteral("two")},
        {QStringLiteral("<thinking>A</thinking>X<thinking>B</thinking>"), QStringLiteral("X"),
         QStringLiteral("AB")},
        {QStringLiteral("<thinking>abc"), QString(), QStringLiteral("abc")},
        // Without an opening marker nothing is split, and the thinking text stays.
        {QStringLiteral("a</thinking>b"), QStringLiteral("a</thinking>b"), QStringLiteral("earlier")},
    };
    for (const Case& c : cases) {
        // Starts with old text in every case, so that replacing it can be told from leaving it
        // alone or adding to it.
        QString thinking = QStringLiteral("earlier");
        EXPECT_EQ(Run::extractThinkingBlocks(c.text, thinking), c.visible) << c.text.toStdString();
        EXPECT_EQ(thinking, c.thinking) << c.text.toStdString();
    }
}

// Stop closes the provider's connection at once, even while the answer drips
// in slowly, and the chat stops showing the turn's thinking.
TEST_F(AgentLoop, StopDuringASlowDripClosesTheConnectionAndEndsTheThinking) {
    start();
    // The first piece opens a thinking block that is never closed, so everything after it counts
    // as thinking.
    ScriptedResponse drip = SseScript().text(QStringLiteral("<thinking>plan")).response();
    // Each piece goes in behind the opening one and ahead of the rest, 20 pieces half a second
    // apart. The drip would last ten seconds, far longer than the stop may take.
    for (int i = 0; i < 20; ++i) {
        drip.chunks.insert(
            1,
            test::ScriptedChunk{SseScript().text(QStringLiteral(" more")).response().chunks[0].bytes, 500ms});
    }
    script(drip);
    send(QStringLiteral("Q"));
    // Holds just between the first piece and the next, which would make it "plan more".
    ASSERT_TRUE(pumpUntil([&] { return vm().thinkingContent() == QStringLiteral("plan"); }));
    ASSERT_TRUE(vm().isThinking());

    // Searches backwards for the latest chat request, since the server may have received requests
    // on other paths. Thinking text has arrived, so there is one to find.
    qsizetype answer = server.requests().size() - 1;
    while (server.requests()[answer].path != kChatPath) {
        --answer;
    }
    // The next piece of the drip is half a second away: a connection closed at
    // once has not been sent another byte, however late the server notices.
    const qint64 sentAtStop = server.requests()[answer].bytesSent;
    vm().cancelCurrentRun();
    ASSERT_TRUE(server.waitForClientClose(answer));
    EXPECT_EQ(server.requests()[answer].bytesSent, sentAtStop);
    ASSERT_TRUE(finishRuns());
    EXPECT_FALSE(vm().isThinking());
    EXPECT_EQ(vm().thinkingContent(), QString());
    // The stored answer keeps the raw text, including the marker that was not closed.
    EXPECT_EQ(messages().last().content, QStringLiteral("<thinking>plan"));
}

TEST_F(AgentLoop, ThinkingStaysInTheStoredAnswerButNeverShows) {
    start();
    // The thinking text is split over two pieces, and the stall falls right after its closing
    // marker, before any visible text.
    script(SseScript()
               .text(QStringLiteral("<thinking>pl"))
               .text(QStringLiteral("an</thinking>"))
               .text(QStringLiteral("Answer"))
               .stalledAfter(2));
    send(QStringLiteral("Q"));
    ASSERT_TRUE(pumpUntil([&] { return vm().thinkingContent() == QStringLiteral("plan"); }));
    // The closing marker has arrived, yet the chat still counts as thinking as long as no visible
    // text has followed.
    EXPECT_TRUE(vm().isThinking());
    EXPECT_EQ(vm().streamingContent(), QString());
    // Lets the remaining pieces through, so the run ends normally and not by a stop.
    server.releaseStalls();
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(messages().last().content, QStringLiteral("<thinking>plan</thinking>Answer"));
    EXPECT_FALSE(vm().isThinking());
}

} // namespace
} // namespace tolva
