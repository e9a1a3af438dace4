// The gate's judgement of what a call reaches, by itself: where a request goes,
// and an MCP server's tool. The whole application's answers are tried in
// tests/tools/hostile.
#include "core/exec_approvals.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "tools/gate/tool_gate.h"
#include "tools/tool_executor.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QScopeGuard>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Response = SystemRunApprovalResponse;

class Answering final : public SystemRunApprover {
public:
    QCoro::Task<Response> request(QString command, QString, SystemRunApprovalOffers offers,
                                  CancellationToken) override {
        asked.append(command);
        offered.append(offers);
        co_return answer;
    }
    void record(SystemRunHistoryEntry entry) override { history.append(std::move(entry)); }

    Response answer = Response::deny;
    QStringList asked;
    QList<SystemRunApprovalOffers> offered;
    QList<SystemRunHistoryEntry> history;
};

class Nothing final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject, ToolContext) override { co_return QString(); }
};

class ToolGateTest : public testing::Test {
protected:
    ToolGateTest() {
        QDir().mkpath(project());
        (void)ExecApprovalsStorage::save({.security = ExecSecurityLevel::allow}, policyPath());
    }
    QString project() const { return home.file(QStringLiteral("project")); }
    QString policyPath() const { return home.file(QStringLiteral("exec-approvals.json")); }

    // The call's effects judged, in an interactive run or a daemon run.
    std::expected<JudgedCall, ToolResult> judged(const QString& tool, const QJsonObject& arguments,
                                                 bool daemonRun,
                                                 std::optional<McpToolUse> mcp = std::nullopt) {
        const ToolContext context{.workingDirectory = project()};
        std::expected<JudgedCall, QString> effects =
            QCoro::waitFor(gate.effects(tool, arguments, mcp ? nullptr : &executor, context));
        if (!effects) {
            return std::unexpected(ToolResult::refused(effects.error()));
        }
        effects->mcpTool = std::move(mcp);
        // What is refused outright the dispatcher stops before asking anyone: it
        // is what the judgement refuses too.
        const std::optional<ToolResult> outright = gate.refusal(*effects, daemonRun);
        std::expected<JudgedCall, ToolResult> judgement =
            QCoro::waitFor(gate.judge(tool, *std::move(effects), context, daemonRun));
        if (outright) {
            EXPECT_FALSE(judgement.has_value());
            EXPECT_EQ(outright->text, judgement ? QString() : judgement.error().text);
        }
        refusedOutright = outright.has_value();
        return judgement;
    }

    test::TemporaryHome home;
    std::shared_ptr<Answering> approver = std::make_shared<Answering>();
    ToolGate gate{ToolGate::Services{.programs = {.approver = approver, .policyPath = policyPath()}}};
    Nothing executor;
    // Whether the last call was refused from its effects alone.
    bool refusedOutright = false;
};

// A call that only reads and starts the programs its entry names, sending
// nothing anywhere, is judged to need no network (its sandbox gets none); a
// command line or a build is not.
TEST_F(ToolGateTest, OnlyAReadingCallOfNamedProgramsIsJudgedOffline) {
    const struct {
        const char* tool;
        QJsonObject arguments;
        bool offline;
    } cases[] = {
        {"git_status", {}, true},
        {"git_log", {}, true},
        {"run_command", {{"command", "git status"}}, false},
        {"run_build", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        const std::expected<JudgedCall, ToolResult> judgement =
            judged(QString::fromLatin1(c.tool), c.arguments, false);
        ASSERT_TRUE(judgement.has_value()) << judgement.error().text.toStdString();
        EXPECT_EQ(judgement->offline, c.offline);
    }
}

// Every tool that takes an address: one on this machine or its network is asked
// about in an interactive run and refused in a daemon run, with nobody asked.
TEST_F(ToolGateTest, EveryToolThatTakesAnAddressIsJudgedByWhereItLeads) {
    const struct {
        const char* tool;
        QJsonObject arguments;
    } calls[] = {
        {"http_request", {{"url", "http://127.0.0.1:9/x"}}},
        {"read_url", {{"url", "http://127.0.0.1:9/x"}}},
        {"fetch_json", {{"url", "http://169.254.169.254/latest"}}},
        {"graphql_query", {{"url", "http://10.1.2.3/graphql"}, {"query", "{a}"}}},
        {"websocket_send", {{"url", "ws://[::1]:9/s"}, {"message", "m"}}},
        {"browser_screenshot", {{"url", "http://192.168.1.1/"}}},
        {"browser_open", {{"url", "http://0.0.0.0:9/"}}},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.tool);
        approver->asked.clear();
        const auto interactive = judged(QString::fromUtf8(c.tool), c.arguments, false);
        ASSERT_FALSE(interactive.has_value());
        EXPECT_EQ(interactive.error().outcome, ToolOutcome::denied) << interactive.error().text.toStdString();
        ASSERT_EQ(approver->asked.size(), 1);
        EXPECT_TRUE(approver->asked.first().contains(
            QStringLiteral("an address on this machine or its private network")))
            << approver->asked.first().toStdString();

        approver->asked.clear();
        const auto daemon = judged(QString::fromUtf8(c.tool), c.arguments, true);
        ASSERT_FALSE(daemon.has_value());
        EXPECT_EQ(daemon.error().outcome, ToolOutcome::refused) << daemon.error().text.toStdString();
        EXPECT_TRUE(refusedOutright) << "refused before any approval or notification";
        EXPECT_TRUE(approver->asked.isEmpty());
    }
    // A public address is no one's to be asked about, and the request goes
    // where it was judged to lead.
    const auto open = judged(QStringLiteral("read_url"), {{"url", "http://192.0.2.7/page"}}, true);
    ASSERT_TRUE(open.has_value());
    ASSERT_TRUE(open->destination.has_value());
    EXPECT_EQ(open->destination->addresses, QList<QHostAddress>{QHostAddress(QStringLiteral("192.0.2.7"))});
}

// An MCP tool is judged by the policy's rule for tools that may change anything:
// its prompt offers "always" for that tool alone, and never an unconfined run.
TEST_F(ToolGateTest, AnMcpToolIsDecidedByThePolicyAndRememberedByServerAndTool) {
    const McpToolUse drop{{QStringLiteral("srv"), QStringLiteral("drop")}, {{"table", "users"}}};
    const QString name = QStringLiteral("mcp_srv_drop");
    ASSERT_TRUE(ExecApprovalsStorage::save(ExecApprovalsConfig::strict(), policyPath()));
    const auto strict = judged(name, {}, false, drop);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().outcome, ToolOutcome::refused);
    EXPECT_TRUE(approver->asked.isEmpty());

    ASSERT_TRUE(
        ExecApprovalsStorage::save({.security = ExecSecurityLevel::ask, .askOnMiss = true}, policyPath()));
    approver->answer = Response::allowAlways;
    ASSERT_TRUE(judged(name, {}, false, drop).has_value());
    ASSERT_EQ(approver->asked.size(), 1);
    EXPECT_TRUE(approver->asked.first().contains(QStringLiteral("the tool drop of the MCP server srv")));
    EXPECT_TRUE(approver->asked.first().contains(QStringLiteral("users")));
    EXPECT_EQ(approver->offered.first(),
              (SystemRunApprovalOffers{.alwaysAllow = true, .unconfinedOnce = false}));
    EXPECT_EQ(ExecApprovalsStorage::load(policyPath()).mcpTools,
              (QList<ExecMcpToolEntry>{{QStringLiteral("srv"), QStringLiteral("drop")}}));

    approver->answer = Response::deny;
    ASSERT_TRUE(judged(name, {}, false, drop).has_value());
    EXPECT_EQ(approver->asked.size(), 1) << "always allowed";
    const McpToolUse list{{QStringLiteral("srv"), QStringLiteral("list")}, {}};
    const auto other = judged(QStringLiteral("mcp_srv_list"), {}, false, list);
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().outcome, ToolOutcome::denied);
    EXPECT_EQ(approver->history.size(), 3);
}

// The data folder is where the environment says as each call is judged, moved
// by setenv() or by an entry handed to putenv() and written over in place: a
// read of the new one is refused, and the old one is an ordinary folder again.
TEST_F(ToolGateTest, TheDataFolderIsWhereTheEnvironmentSaysAsEachCallIsJudged) {
    const QString first = home.folder(QStringLiteral("first"));
    const QString second = home.folder(QStringLiteral("second"));
    for (const QString& folder : {first, second}) {
        QDir().mkpath(folder + QStringLiteral("/Tolva"));
    }
    const auto reads = [&](const QString& folder) {
        return judged(QStringLiteral("read_file"), {{"path", folder + QStringLiteral("/Tolva/keys.json")}},
                      false)
            .has_value();
    };
    qputenv("XDG_DATA_HOME", QFile::encodeName(first));
    EXPECT_FALSE(reads(first));
    EXPECT_TRUE(reads(second));
    qputenv("XDG_DATA_HOME", QFile::encodeName(second));
    EXPECT_TRUE(reads(first));
    EXPECT_FALSE(reads(second));

    // Lives on in the environment until the temporary home sets the variable back.
    static std::array<char, 4096> entry;
    const auto point = [](const QString& folder) {
        std::snprintf(entry.data(), entry.size(), "XDG_DATA_HOME=%s", QFile::encodeName(folder).constData());
    };
    point(first);
    ::putenv(entry.data());
    EXPECT_FALSE(reads(first));
    EXPECT_TRUE(reads(second));
    point(second);
    EXPECT_TRUE(reads(first));
    EXPECT_FALSE(reads(second));
}

// The user's credential places are read at no level, as the table names them
// now: under the home, in a folder read whole, and where the session's
// variables put a cookie; a place no longer named is an ordinary one again.
TEST_F(ToolGateTest, ACredentialPlaceIsReadByNoToolAsTheEnvironmentNamesItNow) {
    const QString cookie = home.file(QStringLiteral("run/session-cookie"));
    home.write(QStringLiteral("run/session-cookie"), "x");
    home.write(QStringLiteral(".ssh/id_ed25519"), "key");
    const auto refusal = [&](const QString& path) {
        const std::expected<JudgedCall, ToolResult> judgement =
            judged(QStringLiteral("read_file"), {{"path", path}}, false);
        return judgement ? QString() : judgement.error().text;
    };
    EXPECT_TRUE(
        refusal(QStringLiteral("~/.ssh/id_ed25519")).contains(QStringLiteral("keys, tokens or logins")));
    EXPECT_FALSE(refusal(QStringLiteral("~")).isEmpty()) << "a folder that holds one";
    const std::optional<QByteArray> before =
        qEnvironmentVariableIsSet("XAUTHORITY") ? std::optional(qgetenv("XAUTHORITY")) : std::nullopt;
    const auto restore = qScopeGuard(
        [&before] { before ? (void)qputenv("XAUTHORITY", *before) : (void)qunsetenv("XAUTHORITY"); });
    qunsetenv("XAUTHORITY");
    EXPECT_EQ(refusal(cookie), QString());
    qputenv("XAUTHORITY", QFile::encodeName(cookie));
    EXPECT_FALSE(refusal(cookie).isEmpty());
    qunsetenv("XAUTHORITY");
    EXPECT_EQ(refusal(cookie), QString());
    EXPECT_TRUE(approver->asked.isEmpty()) << "nobody is asked about a credential place";
}

} // namespace
} // namespace tolva
