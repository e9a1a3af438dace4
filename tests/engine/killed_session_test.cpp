// A chat process killed with SIGKILL while a tool runs, and the chat opened
// again from the file it left: the history goes out with every call answered.

#include "agent_scenario.h"
#include "core/conversation_tool_calls.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"

#include <QProcess>
#include <cstdio>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::kRead;
using test::SseScript;

const char* const kFileVariable = "TOLVA_KILLED_CHAT_FILE";
const QByteArray kReady = "KILLED-CHAT-CHILD-READY";

class KilledWhileAToolRuns : public test::AgentScenario {
protected:
    // The chat that is killed, run by the test in a child process of its own: a
    // turn whose tool never returns, held until the file holds the call.
    void runChildChat() {
        h.conversationsPath = qEnvironmentVariable(kFileVariable);
        start();
        serveHeld(kRead, 24h, QStringLiteral("never"));
        script(
            SseScript::toolCall(QStringLiteral("call_1"), kRead, QStringLiteral(R"({"path":"notes.txt"})")));
        send(QStringLiteral("Read notes.txt"));
        ASSERT_TRUE(pumpUntil([&] { return toolUses.size() == 1; }));
        // The debounced save of the turn, written while the tool still runs.
        h.clock.advance(1s);
        h.settle();
        std::printf("%s\n", kReady.constData());
        std::fflush(stdout);
        pumpUntil([] { return false; }, 60000);
        FAIL() << "the child chat was not killed";
    }
};

TEST_F(KilledWhileAToolRuns, TheNextLaunchSendsTheHistoryWithEveryCallAnswered) {
    if (qEnvironmentVariableIsSet(kFileVariable)) {
        runChildChat();
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kFileVariable), h.conversationsPath);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral(
            "--gtest_filter=KilledWhileAToolRuns.TheNextLaunchSendsTheHistoryWithEveryCallAnswered")});
    QByteArray output;
    while (!output.contains(kReady) && child.state() != QProcess::NotRunning &&
           child.waitForReadyRead(test::hangBoundMs())) {
        output += child.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains(kReady))
        << output.toStdString() << child.readAllStandardError().toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(test::hangBoundMs()));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The file answers the running call with its stand-in.
    const auto left = decodeConversationsJson(test::readFile(h.conversationsPath));
    ASSERT_TRUE(left.has_value());
    ASSERT_EQ(left->size(), 1);
    const QList<Message> stored = left->first().messages;
    ASSERT_EQ(test::shapeOf(stored),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[read_file]"),
                           QStringLiteral("tool")}));
    EXPECT_EQ(stored[2].toolCallId, QStringLiteral("call_1"));
    EXPECT_EQ(stored[2].content, ConversationToolCalls::kRunningResult);

    // The next launch reads it as interrupted and sends it on.
    start();
    ASSERT_EQ(vm().conversations().size(), 2);
    const Conversation killed = test::listedConversations(vm())[1];
    ASSERT_EQ(killed.messages.size(), 3);
    EXPECT_EQ(killed.messages[2].content, ConversationToolCalls::kInterruptedResult);
    ASSERT_TRUE(test::openListed(vm(), 1));
    script(SseScript::answer(QStringLiteral("The read was cut off; trying again.")));
    send(QStringLiteral("Go on"));
    ASSERT_TRUE(finishRuns());
    ASSERT_EQ(chatRequests().size(), 1);
    test::expectEveryCallAnswered(requestMessages(0));
    EXPECT_EQ(messages().last().content, QStringLiteral("The read was cut off; trying again."));
    EXPECT_EQ(vm().errorMessage(), std::nullopt);
}

} // namespace
} // namespace tolva
