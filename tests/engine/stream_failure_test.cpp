#include "agent_scenario.h"
#include "engine/chat_view_model.h"
#include "engine/run/stream_failure.h"
#include "providers/answer_size_limit.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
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
        {"a lost connection drops the calls and asks again, the answer in place of the partial one",
         {cutOffAfter(QStringLiteral("Half an ")),
          SseScript::answer(QStringLiteral("Whole answer.")).response()},
         {1},
         2,
         std::nullopt,
         {QStringLiteral("assistant")}},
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

// A retry takes the place of the attempt it repeats: the turn keeps one
// answer, in the conversation and in what the model is sent, and the note says
// it was cut once, however often it was cut.
TEST_F(StreamFailure, ARetryReplacesItsPartialAttemptAndTheNoteShowsWhileItWaits) {
    start();
    serve(kRead, QStringLiteral("read"));
    script(cutOffAfter(QStringLiteral("Half an ")));
    script(SseScript::answer(QStringLiteral("Whole answer.")));
    QStringList notes;
    QObject::connect(&vm(), &ChatViewModel::retryNoteChanged, &vm(),
                     [&] { notes.append(vm().retryNote().value_or(QString())); });
    send(QStringLiteral("Go"));
    EXPECT_EQ(waitsUntilTheRunEnds(), QList<int>{1});
    // Shown for the wait, gone once the retry goes out.
    ASSERT_EQ(notes.size(), 2);
    EXPECT_TRUE(notes[0].startsWith(QStringLiteral("Retrying (1 of 3) after "))) << notes[0].toStdString();
    EXPECT_TRUE(notes[0].endsWith(u'\u2026'));
    EXPECT_EQ(notes[1], QString());
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(vm().retryNote(), std::nullopt);

    EXPECT_TRUE(toolUses.isEmpty());
    ASSERT_EQ(messages().size(), 2);
    EXPECT_EQ(messages()[1].content, QStringLiteral("Whole answer."));
    // The repeated request holds no trace of the attempt it repeats.
    const QJsonArray sent = requestMessages(1);
    EXPECT_EQ(sent.last()[QStringLiteral("role")].toString(), QStringLiteral("user"));
    EXPECT_EQ(vm().streamErrorPartialContent(), std::nullopt);

    // Cut every time: one partial answer, marked once, and the next request's
    // history holds that one.
    for (int i = 0; i < 4; ++i) {
        script(cutOffAfter(QStringLiteral("Half again ")));
    }
    script(SseScript::answer(QStringLiteral("Next.")));
    send(QStringLiteral("Again"));
    EXPECT_EQ(waitsUntilTheRunEnds(), (QList<int>{1, 4, 9}));
    ASSERT_TRUE(finishRuns());
    ASSERT_EQ(messages().size(), 4);
    EXPECT_EQ(messages()[3].content,
              QStringLiteral("Half again \n\n(Partial response: stream interrupted.)"));
    EXPECT_EQ(vm().streamErrorTitle(), QStringLiteral("Stream interrupted"));
    EXPECT_EQ(vm().streamErrorPartialContent(), QStringLiteral("Half again "));
    send(QStringLiteral("Go on"));
    ASSERT_TRUE(finishRuns());
    // The next run clears the banner of the last one.
    EXPECT_EQ(vm().streamErrorMessage(), std::nullopt);
    const QJsonArray history = requestMessages(chatRequests().size() - 1);
    qsizetype partials = 0;
    for (const QJsonValue& message : history) {
        partials += message[QStringLiteral("content")].toString().contains(u"Half again") ? 1 : 0;
    }
    EXPECT_EQ(partials, 1);
}

// The banner's title names the cause of the failure.
TEST_F(StreamFailure, TheBannerIsTitledByTheCause) {
    using Code = URLError::Code;
    const struct {
        StreamError error;
        bool streamed;
        const char* title;
    } cases[] = {
        {StreamError(ServiceError::apiError(429)), false, "Rate limit reached"},
        {StreamError(ServiceError::apiError(503)), false, "Server error"},
        {StreamError(URLError{Code::cannotConnectToHost, {}}), false, "Connection lost"},
        {StreamError(URLError{Code::networkConnectionLost, {}}), false, "Connection lost"},
        {StreamError(URLError{Code::networkConnectionLost, {}}), true, "Stream interrupted"},
        {StreamError(ServiceError::apiError(401)), false, "Request failed"},
        {StreamError(ServiceError::missingAPIKey()), false, "API key missing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(::tolva::StreamFailure::streamErrorTitle(c.error, c.streamed), QLatin1String(c.title));
    }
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
        {"an hour asked for",
         failing(503, QStringLiteral("maintenance")).withHeader("Retry-After", "3600"),
         {60}},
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

// Anthropic reports an overload inside a stream it had begun: the recorded
// answer ends as the status 529, and the request is tried again as after an
// overload answered over HTTP, the text that came before it kept with its note.
TEST_F(StreamFailure, AnOverloadInsideAnAnthropicStreamIsRetriedAsAnOverload) {
    h.defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("anthropic"));
    h.defaults.set(QStringLiteral("CurrentAIModel"), QStringLiteral("claude-opus-4-8"));
    h.registry->updateProviderConfiguration(AIProvider::anthropic, QStringLiteral("sk-ant"),
                                            server.url(QStringLiteral("/v1")).toString());
    start();
    const QString path = QStringLiteral("/v1/messages");
    for (const char* name : {"error_in_stream", "plain_text"}) {
        QFile fixture(
            test::fixturePath(QStringLiteral("streams/anthropic/%1.sse").arg(QLatin1StringView(name))));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly)) << name;
        server.enqueue("POST", path, ScriptedResponse::sse(fixture.readAll()));
    }
    send(QStringLiteral("Hello"));
    EXPECT_EQ(waitsUntilTheRunEnds(), QList<int>{1});
    ASSERT_TRUE(finishRuns());

    qsizetype sent = 0;
    for (const test::RecordedRequest& request : server.requests()) {
        sent += request.path == path ? 1 : 0;
    }
    EXPECT_EQ(sent, 2);
    EXPECT_THAT(log.text("com.tolva.app.ai"), testing::HasSubstr("Stream failed (HTTP 529); try 2"));
    // The answer takes the place of the attempt it repeats.
    const QList<Message> stored = messages();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].content, QStringLiteral("Hello! How can I help you today?"));
    EXPECT_EQ(vm().errorMessage(), std::nullopt);
}

// An answer past the size limit of the settings ends there: what came before
// it is kept with the note of a cut answer, the error names the limit, and
// the request is not tried again.
TEST_F(StreamFailure, AnAnswerPastItsSizeLimitEndsThereAndIsKept) {
    // Requests read it, as the temperature, from the standard defaults.
    UserDefaults::standard().set(AnswerSizeLimit::kSettingKey, 100);
    const auto forget = qScopeGuard([] { UserDefaults::standard().remove(AnswerSizeLimit::kSettingKey); });
    start();
    const QString piece(60, u'a');
    script(SseScript().text(piece).text(piece).text(piece).finish(QStringLiteral("stop")));
    send(QStringLiteral("Write a lot"));
    ASSERT_TRUE(finishRuns());

    EXPECT_EQ(chatRequests().size(), 1);
    const QString expected = ServiceError::answerTooLong(100).description();
    EXPECT_EQ(vm().errorMessage(), expected);
    EXPECT_EQ(vm().streamErrorMessage(), expected);
    EXPECT_EQ(messages().last().content,
              QString(100, u'a') + QStringLiteral("\n\n") + ::tolva::StreamFailure::kPartialResponseNote);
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
    const auto listed = test::listedConversation(vm(), runConversation);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(h.notifier.failed[0].title, listed->title);
    ASSERT_EQ(listed->messages.size(), 2);
    EXPECT_EQ(listed->messages[1].content,
              QStringLiteral("Partial\n\n(Partial response: stream interrupted.)"));
    EXPECT_EQ(vm().streamErrorPartialContent(), QStringLiteral("Partial"));
}

// The server goes away in the middle of an answer and every retry meets a
// closed port: the conversation, the banner and the file keep the partial
// answer once.
TEST_F(StreamFailure, AServerGoneMidAnswerLeavesThePartialAnswerOnce) {
    start();
    script(cutOffAfter(QStringLiteral("Half an ")));
    send(QStringLiteral("Go"));
    ASSERT_TRUE(pumpUntil([&] { return announcedWaits().size() == 1; }));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    h.registry->updateProviderConfiguration(AIProvider::openAI, QStringLiteral("sk-test"),
                                            QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
    h.clock.advance(::tolva::StreamFailure::retryDelay(1));
    EXPECT_EQ(waitsUntilTheRunEnds(), (QList<int>{4, 9}));
    ASSERT_TRUE(finishRuns());

    const QString kept = QStringLiteral("Half an \n\n") + ::tolva::StreamFailure::kPartialResponseNote;
    EXPECT_EQ(test::shapeOf(messages()), (QStringList{QStringLiteral("user"), QStringLiteral("assistant")}));
    EXPECT_EQ(messages().last().content, kept);
    EXPECT_EQ(vm().streamErrorPartialContent(), QStringLiteral("Half an "));
    EXPECT_TRUE(vm().streamErrorMessage().has_value());
    const auto stored = h.storedConversations();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1);
    EXPECT_EQ(test::shapeOf(stored->first().messages), test::shapeOf(messages()));
    EXPECT_EQ(stored->first().messages.last().content, kept);
}

// The session ends while an answer streams, or while a cut one waits to be
// tried again: the file holds the question and the partial answer, once.
TEST_F(StreamFailure, AQuitDuringAStreamOrItsRetryKeepsThePartialAnswerOnce) {
    // Shown at once: it ends in a line break.
    static const QString kPartial = QStringLiteral("Half an answer\n");
    const struct {
        const char* name;
        ScriptedResponse response;
        std::function<bool(ChatViewModel&)> reached;
    } cases[] = {
        {"streaming", SseScript().text(kPartial).response().stallAfter(1),
         [](ChatViewModel& vm) { return vm.streamingContent() == kPartial; }},
        {"waiting to retry", cutOffAfter(kPartial),
         [](ChatViewModel& vm) { return vm.retryNote().has_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        script(c.response);
        send(QStringLiteral("Go"));
        ASSERT_TRUE(pumpUntil([&] { return c.reached(vm()); }));
        const QUuid id = vm().currentConversation()->id;
        h.viewModel.reset();
        const auto stored = decodeConversationsJson(test::readFile(h.conversationsPath));
        ASSERT_TRUE(stored.has_value());
        const auto quit =
            std::find_if(stored->cbegin(), stored->cend(),
                         [&](const Conversation& conversation) { return conversation.id == id; });
        ASSERT_NE(quit, stored->cend());
        ASSERT_EQ(test::shapeOf(quit->messages),
                  (QStringList{QStringLiteral("user"), QStringLiteral("assistant")}));
        EXPECT_EQ(quit->messages[0].content, QStringLiteral("Go"));
        EXPECT_EQ(quit->messages[1].content,
                  kPartial + QStringLiteral("\n\n") + ::tolva::StreamFailure::kPartialResponseNote);
    }
    server.releaseStalls();
}

} // namespace
} // namespace tolva
