#include "engine/chat_view_model.h"

#include "agent_scenario.h"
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

using test::kRead;

ScriptedResponse failing(int status, const QString& message) {
    return ScriptedResponse::json(status,
                                  QStringLiteral(R"({"error":{"message":"%1"}})").arg(message).toUtf8());
}

// An answer that streams `text`, then one call, and then loses its connection:
// the body stops short of the length the header announced.
ScriptedResponse cutOffAfter(const QString& text) {
    return SseScript()
        .text(text)
        .call(0, QStringLiteral("call_1"), kRead, QStringLiteral("{}"))
        .response()
        .withFraming(test::BodyFraming::contentLength)
        .disconnectAfter(2);
}

class StreamFailure : public test::AgentScenario {
protected:
    // Runs the event loop and virtual time until the run has ended, stepping
    // through every wait it announces: no request may come a millisecond before
    // the wait is over. The waits in seconds.
    QList<int> waitsUntilTheRunEnds() {
        const qsizetype earlier = announcedWaits().size();
        QList<int> waits;
        for (;;) {
            const bool settled = pumpUntil(
                [&] { return vm().isRunTaskFinished() || announcedWaits().size() > earlier + waits.size(); });
            EXPECT_TRUE(settled) << "the run neither ended nor waited";
            const QList<int> announced = announcedWaits();
            if (!settled || announced.size() == earlier + waits.size()) {
                return waits;
            }
            const int wait = announced[earlier + waits.size()];
            waits.append(wait);
            const qsizetype sent = chatRequests().size();
            h.clock.advance(std::chrono::seconds(wait) - 1ms);
            EXPECT_FALSE(
                pumpUntil([&] { return chatRequests().size() > sent || vm().isRunTaskFinished(); }, 100))
                << "the run went on before its wait of " << wait << " s was over";
            h.clock.advance(1ms);
        }
    }

    // Every wait the runs announced so far, in seconds.
    QList<int> announcedWaits() const {
        static const QRegularExpression announcement(QStringLiteral("follows in (\\d+) s"));
        QList<int> waits;
        QRegularExpressionMatchIterator matches =
            announcement.globalMatch(QString::fromStdString(log.text("com.tolva.app.ai")));
        while (matches.hasNext()) {
            waits.append(matches.next().captured(1).toInt());
        }
        return waits;
    }

    test::LogCapture log;
};

TEST_F(StreamFailure, RetriesTransientFailuresAfterGrowingWaitsInVirtualTime) {
    struct Case {
        const char* name;
        QList<ScriptedResponse> responses;
        QList<int> waits;
        qsizetype requests;
        // The error shown at the end; none when the run ended normally.
        std::optional<QString> error;
        // The messages the run stored after the user's.
        QStringList stored;
        std::optional<qint64> projectStepLimit = std::nullopt;
    };
    const QString unavailable = QStringLiteral("Service temporarily unavailable. Please retry in a moment.");
    const Case cases[] = {
        {"an overloaded service is asked three times more, then the run fails",
         {failing(503, QStringLiteral("overloaded")), failing(503, QStringLiteral("overloaded")),
          failing(503, QStringLiteral("overloaded")), failing(503, QStringLiteral("overloaded"))},
         {1, 4, 9},
         4,
         unavailable,
         {}},
        {"a rate limit and a bad gateway, then the answer",
         {failing(429, QStringLiteral("slow down")), failing(502, QStringLiteral("bad gateway")),
          SseScript::answer(QStringLiteral("Here it is.")).response()},
         {1, 4},
         3,
         std::nullopt,
         {QStringLiteral("assistant")}},
        {"a 401 is shown with the provider's own text and not retried",
         {failing(401, QStringLiteral("Incorrect API key provided."))},
         {},
         1,
         QStringLiteral("Incorrect API key provided."),
         {}},
        {"a failure that is not transient ends the retries",
         {failing(500, QStringLiteral("internal")),
          failing(404, QStringLiteral("The model gpt-5.2 does not exist"))},
         {1},
         2,
         QStringLiteral("The model gpt-5.2 does not exist"),
         {}},
        {"a lost connection keeps the text, drops the calls and asks again",
         {cutOffAfter(QStringLiteral("Half an ")),
          SseScript::answer(QStringLiteral("Whole answer.")).response()},
         {1},
         2,
         std::nullopt,
         {QStringLiteral("assistant"), QStringLiteral("assistant")}},
        {"a tool turn between two failures starts the count again",
         {failing(503, QStringLiteral("overloaded")),
          SseScript::toolCall(QStringLiteral("call_2"), kRead).response(),
          failing(503, QStringLiteral("overloaded")),
          SseScript::answer(QStringLiteral("Read it.")).response()},
         {1, 1},
         4,
         std::nullopt,
         {QStringLiteral("assistant[read_file]"), QStringLiteral("tool"), QStringLiteral("assistant")}},
        {"a retry due in the last turn of the run sends nothing more and closes the run",
         {failing(503, QStringLiteral("overloaded"))},
         {1},
         1,
         std::nullopt,
         {QStringLiteral("assistant")},
         1},
    };
    start();
    serve(kRead, QStringLiteral("read"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectConfig project;
        project.maxAgentSteps = c.projectStepLimit;
        vm().setProjectConfig(project);
        for (const ScriptedResponse& response : c.responses) {
            script(response);
        }
        const qsizetype requestsBefore = chatRequests().size();
        const qsizetype failedBefore = h.notifier.failed.size();
        const qsizetype completedBefore = h.notifier.completed.size();
        const qsizetype userMessage = messages().size();
        send(QStringLiteral("Go"));

        EXPECT_EQ(waitsUntilTheRunEnds(), c.waits);
        ASSERT_TRUE(finishRuns());
        EXPECT_EQ(chatRequests().size() - requestsBefore, c.requests);
        EXPECT_EQ(test::shapeOf(messages().mid(userMessage + 1)), c.stored);
        EXPECT_EQ(vm().errorMessage(), c.error);
        EXPECT_EQ(vm().streamErrorMessage(), c.error);
        EXPECT_EQ(vm().currentAgentStep(), std::nullopt);
        if (c.error) {
            ASSERT_EQ(h.notifier.failed.size(), failedBefore + 1);
            EXPECT_EQ(h.notifier.failed.last().text, *c.error);
            EXPECT_EQ(h.notifier.failed.last().conversationId, vm().currentConversation()->id);
            EXPECT_EQ(h.notifier.completed.size(), completedBefore);
            EXPECT_EQ(vm().streamMetrics()->phase(), StreamMetrics::StreamPhase::error(*c.error));
        } else {
            EXPECT_EQ(h.notifier.failed.size(), failedBefore);
            EXPECT_EQ(h.notifier.completed.size(), completedBefore + 1);
        }
        // The banner is dismissed before the next case.
        vm().setStreamErrorMessage(std::nullopt);
        vm().setStreamErrorPartialContent(std::nullopt);
    }
}

TEST_F(StreamFailure, ALostConnectionKeepsThePartialTextWithItsNote) {
    start();
    serve(kRead, QStringLiteral("read"));
    script(cutOffAfter(QStringLiteral("Half an ")));
    script(SseScript::answer(QStringLiteral("Whole answer.")));
    send(QStringLiteral("Go"));
    EXPECT_EQ(waitsUntilTheRunEnds(), QList<int>{1});
    ASSERT_TRUE(finishRuns());

    EXPECT_TRUE(toolUses.isEmpty());
    ASSERT_EQ(messages().size(), 3);
    EXPECT_EQ(messages()[1].content, QStringLiteral("Half an \n\n(Partial response: stream interrupted.)"));
    EXPECT_EQ(messages()[1].toolCalls, std::nullopt);
    // The repeated request carries the partial answer, without the lost call.
    const QJsonArray sent = requestMessages(1);
    EXPECT_EQ(sent.last()[QStringLiteral("role")].toString(), QStringLiteral("assistant"));
    EXPECT_FALSE(sent.last().toObject().contains(QStringLiteral("tool_calls")));
    EXPECT_EQ(vm().streamErrorPartialContent(), std::nullopt);
}

// The provider says how long to leave it alone; the retry waits that long, in
// virtual time, but no longer than a minute.
TEST_F(StreamFailure, ARetryWaitsAsLongAsTheProviderAsksWithinABound) {
    start();
    const struct {
        const char* name;
        ScriptedResponse refusal;
        QList<int> waits;
    } cases[] = {
        {"Retry-After: 7", failing(429, QStringLiteral("slow down")).withHeader("Retry-After", "7"), {7}},
        {"an hour asked for", failing(503, QStringLiteral("maintenance")).withHeader("Retry-After", "3600"), {60}},
        // An overloaded provider is tried again, as an in-stream overload is.
        {"overloaded", failing(529, QStringLiteral("Overloaded")), {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.refusal);
        script(SseScript::answer(QStringLiteral("Done.")));
        const qsizetype before = chatRequests().size();
        send(QStringLiteral("Go"));
        EXPECT_EQ(waitsUntilTheRunEnds(), c.waits);
        ASSERT_TRUE(finishRuns());
        EXPECT_EQ(chatRequests().size() - before, 2);
        EXPECT_EQ(messages().last().content, QStringLiteral("Done."));
    }
}

TEST_F(StreamFailure, StoppingDuringTheWaitEndsTheRunAtOnceWithItsCleanUp) {
    start();
    script(failing(503, QStringLiteral("overloaded")));
    send(QStringLiteral("Go"));
    ASSERT_TRUE(
        pumpUntil([&] { return log.text("com.tolva.app.ai").find("follows in 1 s") != std::string::npos; }));
    vm().cancelCurrentRun();
    ASSERT_TRUE(finishRuns());

    EXPECT_EQ(chatRequests().size(), 1);
    EXPECT_EQ(vm().errorMessage(), std::nullopt);
    EXPECT_TRUE(h.notifier.failed.isEmpty());
    EXPECT_EQ(h.notifier.completed.size(), 1);
    EXPECT_EQ(vm().streamMetrics()->phase(), StreamMetrics::StreamPhase::complete());
}

TEST_F(StreamFailure, TheFailureIsToldAboutTheRunsConversationWhicheverIsShown) {
    start();
    ScriptedResponse response = SseScript().text(QStringLiteral("Partial")).response();
    response.chunks.last() = test::ScriptedChunk{R"(data: {"error":{"message":"Invalid key","code":401}})"
                                                 "\n\n"};
    script(response.stallAfter(1));
    send(QStringLiteral("Explain the build"));
    const QUuid runConversation = vm().currentConversation()->id;
    ASSERT_TRUE(pumpUntil([&] { return vm().streamMetrics()->totalTokens() > 0; }));
    vm().createNewConversation();
    const QUuid shown = vm().currentConversation()->id;
    ASSERT_NE(shown, runConversation);
    server.releaseStalls();
    ASSERT_TRUE(finishRuns());

    ASSERT_EQ(h.notifier.failed.size(), 1);
    EXPECT_EQ(h.notifier.failed[0].conversationId, runConversation);
    EXPECT_EQ(h.notifier.failed[0].text, QStringLiteral("Invalid key"));
    EXPECT_EQ(vm().currentConversation()->id, shown);
    EXPECT_TRUE(vm().currentConversation()->messages.isEmpty());
    const auto listed = std::find_if(vm().conversations().cbegin(), vm().conversations().cend(),
                                     [&](const Conversation& c) { return c.id == runConversation; });
    ASSERT_NE(listed, vm().conversations().cend());
    EXPECT_EQ(h.notifier.failed[0].title, listed->title);
    ASSERT_EQ(listed->messages.size(), 2);
    EXPECT_EQ(listed->messages[1].content,
              QStringLiteral("Partial\n\n(Partial response: stream interrupted.)"));
    EXPECT_EQ(vm().streamErrorPartialContent(), QStringLiteral("Partial"));
}

} // namespace
} // namespace tolva
