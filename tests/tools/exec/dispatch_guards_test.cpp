#include "os/clock.h"
#include "os/keychain_backend.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "tools/dispatch/conscience_refusal_check.h"
#include "tools/dispatch/tool_dispatcher.h"
#include "tools/exec/tool_routing.h"
#include "tools/gate/tool_gate.h"
#include "tools/tool_definitions.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RecordingApprover final : public ActionApprover {
public:
    QCoro::Task<bool> requestApproval(QString action, Clock::Duration, CancellationToken) override {
        asked.append(action);
        co_return answer;
    }
    bool answer = false;
    QStringList asked;
};

// Answers the one gate's prompts and keeps what they showed.
class RecordingCommandApprover final : public SystemRunApprover {
public:
    QCoro::Task<SystemRunApprovalResponse> request(QString command, QString, SystemRunApprovalOffers,
                                                   CancellationToken) override {
        asked.append(command);
        co_return answer;
    }
    void record(SystemRunHistoryEntry) override {}
    SystemRunApprovalResponse answer = SystemRunApprovalResponse::deny;
    QStringList asked;
};

// The real routes behind the real conscience and the one gate, on a project
// inside a temporary home.
class DispatchGuardsTest : public ::testing::Test {
protected:
    DispatchGuardsTest() {
        installToolRoutes(routes, ToolRouteServices{.runner = std::make_shared<ProcessRunner>()});
        QDir().mkpath(project());
        QDir().mkpath(home() + QStringLiteral("/.tolva/skills/lint"));
        for (const QJsonValue& definition : ToolDefinitions::allTools()) {
            offered.addBuiltIn(definition.toObject(), *ToolDefinitions::toolName(definition.toObject()));
        }
    }

    QString home() const { return QFileInfo(home_.path()).canonicalFilePath(); }
    QString project() const { return home() + QStringLiteral("/app"); }

    QString call(const QString& name, const QByteArray& arguments) {
        ToolRun run;
        run.offered = offered;
        run.context.workingDirectory = project();
        run.isDaemonRunActive = [this] { return daemon; };
        return QCoro::waitFor(dispatcher.executeToolCall(name, QString::fromUtf8(arguments), run));
    }

    test::TemporaryHome home_;
    ToolRoutingTable routes;
    OfferedTools offered;
    ManualClock clock;
    ConscienceRefusalCheck conscience;
    RecordingApprover approver;
    std::shared_ptr<RecordingCommandApprover> prompts = std::make_shared<RecordingCommandApprover>();
    ToolGate gate{ToolGate::Services{
        .programs = {.approver = prompts, .policyPath = home_.file(QStringLiteral("policy.json"))}}};
    ToolDispatcher dispatcher{routes, McpToolCaller::none(),
                              DispatchGates{.conscience = conscience, .approvals = approver, .gate = gate},
                              clock};
    bool daemon = false;
};

TEST_F(DispatchGuardsTest, WritingAnIdentityFileAsksFirstAndADenialLeavesItUnwritten) {
    const QString soul = project() + QStringLiteral("/SOUL.md");
    EXPECT_EQ(
        call(QStringLiteral("write_file"), R"({"path":"SOUL.md","content":"I am"})"),
        QStringLiteral("Write to protected file denied: %1. Use record_lesson or propose_skill for learned "
                       "content, or edit it yourself in Settings.")
            .arg(soul));
    EXPECT_FALSE(QFileInfo::exists(soul));
    EXPECT_THAT(prompts->asked, ElementsAre(QStringLiteral("write_file writes Tolva's own state:\n") + soul));

    prompts->answer = SystemRunApprovalResponse::allowOnce;
    EXPECT_TRUE(
        call(QStringLiteral("write_file"), R"({"path":"SOUL.md","content":"I am"})").startsWith(u"Written"))
        << prompts->asked.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(soul));

    // Reading it, or writing anything else in the project, asks nobody.
    prompts->asked.clear();
    call(QStringLiteral("read_file"), R"({"path":"SOUL.md"})");
    call(QStringLiteral("write_file"), R"({"path":"notes/a.md","content":"x"})");
    EXPECT_THAT(prompts->asked, IsEmpty());
    EXPECT_THAT(approver.asked, IsEmpty());
}

TEST_F(DispatchGuardsTest, RemovingTheAgentsFolderOrMovingASkillAsks) {
    call(QStringLiteral("delete_file"), R"({"path":"~/.tolva"})");
    call(QStringLiteral("move_file"), R"({"source":"~/.tolva/skills/lint","destination":"old"})");
    EXPECT_THAT(prompts->asked,
                ElementsAre(QStringLiteral("delete_file writes Tolva's own state:\n") + home() + "/.tolva",
                            QStringLiteral("move_file writes Tolva's own state:\n") + home() +
                                "/.tolva/skills/lint"));
    EXPECT_TRUE(QFileInfo::exists(home() + QStringLiteral("/.tolva/skills/lint")));
}

TEST_F(DispatchGuardsTest, TheConscienceRefusesBeforeAnyoneIsAskedAndTheToolNeverRuns) {
    EXPECT_EQ(call(QStringLiteral("write_file"), R"({"path":"~/.ssh/SOUL.md","content":"x"})"),
              QStringLiteral("Refused by Conscience: refusing to write to a credentials/secret path."));
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/.ssh")));
    EXPECT_THAT(prompts->asked, IsEmpty());
    // A link into the folder hides it from the text, not from the check.
    QDir().mkpath(home() + QStringLiteral("/.ssh"));
    ASSERT_TRUE(QFile::link(home() + QStringLiteral("/.ssh"), project() + QStringLiteral("/keys")));
    EXPECT_EQ(call(QStringLiteral("write_file"), R"({"path":"keys/authorized_keys","content":"x"})"),
              QStringLiteral("Refused by Conscience: refusing to write to a credentials/secret path."));
    EXPECT_THAT(prompts->asked, IsEmpty());

    // Switched off in the brain configuration: only the one gate is left.
    ConscienceRefusalCheck off(
        ConscienceSources{.switches = [] { return ConscienceSwitches{.conscienceEnabled = false}; }});
    ToolDispatcher withoutConscience(routes, McpToolCaller::none(),
                                     DispatchGates{.conscience = off, .approvals = approver, .gate = gate},
                                     clock);
    ToolRun run;
    run.offered = offered;
    run.context.workingDirectory = project();
    const QString result = QCoro::waitFor(withoutConscience.executeToolCall(
        QStringLiteral("write_file"), QStringLiteral(R"({"path":"~/.ssh/SOUL.md","content":"x"})"), run));
    EXPECT_TRUE(result.startsWith(u"Write to protected file denied: ")) << result.toStdString();
}

TEST_F(DispatchGuardsTest, AnUnattendedRunMustBeAllowedToReadTheKeychainAndOnlyANoteOfTheValueIsKept) {
    KeychainBackend::shared().store(QStringLiteral("com.tolva.agent"), QStringLiteral("deploy"),
                                    QStringLiteral("tok-9"));
    const QList<ToolCall> read{
        {QStringLiteral("c1"), QStringLiteral("keychain_read"), QStringLiteral(R"({"key":"deploy"})")}};
    ToolRun run;
    run.offered = offered;
    run.context.workingDirectory = project();
    run.isDaemonRunActive = [] { return true; };

    const QList<ToolResult> denied = QCoro::waitFor(dispatcher.executeToolCallsParallel(read, run));
    ASSERT_EQ(denied.size(), 1);
    EXPECT_EQ(denied[0].text, QStringLiteral("Autonomous action denied by user: keychain_read"));
    EXPECT_THAT(approver.asked, ElementsAre(QStringLiteral(R"(keychain_read: {"key":"deploy"})")));

    approver.answer = true;
    const QList<ToolResult> allowed = QCoro::waitFor(dispatcher.executeToolCallsParallel(read, run));
    ASSERT_EQ(allowed.size(), 1);
    EXPECT_EQ(allowed[0].text, QStringLiteral("tok-9"));
    EXPECT_FALSE(allowed[0].recordedText().contains(u"tok-9")) << allowed[0].recordedText().toStdString();
    KeychainBackend::shared().clear(QStringLiteral("com.tolva.agent"), QStringLiteral("deploy"));
}

TEST_F(DispatchGuardsTest, DaemonApprovalsShowNoSecretValues) {
    daemon = true;
    call(QStringLiteral("keychain_store"), R"({"key":"deploy","value":"s3cr3t-value","service":"ci"})");
    call(QStringLiteral("write_env_file"), R"({"path":".env","vars":{"API_TOKEN":"tok-123"}})");
    // A public address: one on this machine is refused in a daemon run before anyone is asked.
    call(QStringLiteral("http_request"), R"({"url":"https://bob:pa55@192.0.2.1:9/x?api_key=k-9&page=2"})");
    call(QStringLiteral("run_command"),
         R"({"command":"curl -H 'Authorization: Bearer tk-77' https://x.invalid"})");
    ASSERT_EQ(approver.asked.size(), 4);
    for (const QString& text : approver.asked) {
        SCOPED_TRACE(text.toStdString());
        for (const char* secret : {"s3cr3t", "tok-123", "pa55", "k-9", "tk-77"}) {
            EXPECT_FALSE(text.contains(QString::fromLatin1(secret)));
        }
    }
    EXPECT_TRUE(approver.asked[2].contains(u"page=2")) << approver.asked[2].toStdString();
}

} // namespace
} // namespace tolva
