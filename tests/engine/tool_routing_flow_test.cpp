// The application's routing table behind the view model's dispatcher, driven by
// tool calls as a model would send them, in a temporary project.

#include "chat_view_model_harness.h"
#include "core/exec_approvals.h"
#include "mcp/mcp_tool_routing.h"
#include "sandbox/sandbox.h"
#include "support/qt_printers.h"
#include "tools/exec/guarded_command_runner.h"
#include "tools/exec/system_run_approver.h"
#include "tools/exec/tool_routing.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tolva::test {
namespace {

// Answers a call with the server id and tool name it was given, so a test can read from the answer
// which pair reached the client. It lists no tools, so an MCP route has to be put into the offered
// set by hand.
class StubMcpClient final : public MCPClient {
public:
    QCoro::Task<QList<QJsonObject>> fetchTools(MCPServerConfig) override { co_return QList<QJsonObject>{}; }
    QCoro::Task<QString> callTool(MCPServerConfig config, QString name, QJsonObject,
                                  CancellationToken) override {
        co_return config.id + u' ' + name;
    }
};

class ToolRoutingFlowTest : public ::testing::Test {
protected:
    // The order matters: the view model must exist before it gets its services, and the table must
    // be filled before it is handed over and its names are read.
    void SetUp() override {
        ChatViewModel& vm = h.start();
        // A failed save is fatal here, and gtest then skips the test body. The policy has a folder
        // of its own, so its file never shows up among the project's files.
        ASSERT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::allow}, policyPath));
        installToolRoutes(routes, ToolRouteServices{
                                      .runner = std::make_shared<ProcessRunner>(),
                                      .guardedCommands =
                                          GuardedCommandServices{
                                              .runner = std::make_shared<GuardedCommandRunner>(),
                                          },
                                  });
        vm.setToolDispatchServices({.routes = routes, .mcp = mcp});
        vm.setWorkingDirectory(root());
        // Every installed name is offered, so a refusal for not being available can only meet a
        // name outside the table.
        for (const QString& name : routes.names()) {
            offered.builtInNames.insert(name);
        }
    }

    // Resolves symbolic links, because a temporary folder may be reached through one while pwd and
    // the tools' answers are compared with this path character by character.
    QString root() const { return QFileInfo(project.path()).canonicalFilePath(); }
    QString path(const QString& relative) const { return root() + u'/' + relative; }

    // Passes the arguments as JSON text, the form in which a model sends them, and runs the event
    // loop until the coroutine ends, so tests read as plain sequential steps.
    QString call(const QString& name, const QJsonObject& arguments) {
        const QString text = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
        return QCoro::waitFor(
            h.viewModel->executeToolCall(name, text, offered, CancellationToken(), std::nullopt));
    }

    ViewModelHarness h;
    QTemporaryDir project;
    QTemporaryDir policyFolder;
    // Initialised from policyFolder, which therefore has to be declared before it; members are
    // built in declaration order.
    QString policyPath = policyFolder.filePath(QStringLiteral("exec-approvals.json"));
    ToolRoutingTable routes;
    StubMcpClient client;
    // The one configured server has the id that the route in the last test names; the two must
    // stay equal.
    McpToolRoutingCaller mcp{client, [] {
                                 return QList<MCPServerConfig>{
                                     MCPServerConfig{.id = QStringLiteral("my_docs"), .enabled = true}};
                             }};
    OfferedTools offered;
};

// The steps build on one another: each call works on the file as the one before left it. The src
// folder does not exist until create_file is called.
TEST_F(ToolRoutingFlowTest, FileToolsCreateReadEditAndSearchTheProject) {
    const QString file = path(QStringLiteral("src/app.py"));
    EXPECT_TRUE(
        call(QStringLiteral("create_file"), {{"path", "src/app.py"}, {"content", "def main():\n    run()\n"}})
            .startsWith(QStringLiteral("Created ") + file));
    EXPECT_EQ(call(QStringLiteral("read_file"), {{"path", "src/app.py"}}),
              QStringLiteral("File: %1 (3 lines)\n   1 | def main():\n   2 |     run()\n   3 | ").arg(file));

    // Indented differently from the file: nothing changes, the line is named.
    EXPECT_EQ(
        call(QStringLiteral("edit_file"),
             {{"path", "src/app.py"}, {"old_content", "  run()\n  stop()"}, {"new_content", "x"}}),
        QStringLiteral("Error: exact old_content not found, but similar content exists at line 2. Check "
                       "whitespace/indentation and try again with the exact content."));
    // The refused edit above must have left the file alone, or this text would no longer be found
    // exactly once.
    EXPECT_EQ(call(QStringLiteral("edit_file"),
                   {{"path", "src/app.py"}, {"old_content", "run()"}, {"new_content", "serve()"}}),
              QStringLiteral("Edited %1 (1 replacement, 3 lines total)").arg(file));

    // The query has an unclosed parenthesis, which is no valid regular expression, yet the line
    // must still be found. The match keeps its four spaces of indentation.
    EXPECT_EQ(call(QStringLiteral("grep_search"), {{"query", "serve("}, {"path", "src"}}),
              file + QStringLiteral(":2:    serve()\n"));
}

TEST_F(ToolRoutingFlowTest, TextAndImageToolsWorkOnTheProjectsFiles) {
    ASSERT_EQ(
        call(QStringLiteral("create_file"), {{"path", "notes.txt"}, {"content", "key=value\n"}}).left(8),
        QStringLiteral("Created "));
    // No white space splits key=value, so it is one word; its 9 characters and the line break make
    // 10, and the empty end after the break is the second line.
    EXPECT_EQ(call(QStringLiteral("count_words"), {{"path", "notes.txt"}}),
              QStringLiteral("Words: 1\nLines: 2\nCharacters: 10"));
    EXPECT_EQ(call(QStringLiteral("regex_replace"),
                   {{"path", "notes.txt"}, {"pattern", "(\\w+)=(\\w+)"}, {"replacement", "$2=$1"}}),
              QStringLiteral("Replaced 1 match in ") + path(QStringLiteral("notes.txt")));
    // The file exists, so the error is about its content and not its path.
    EXPECT_EQ(call(QStringLiteral("image_info"), {{"path", "notes.txt"}}),
              QStringLiteral("Error: could not read image"));
}

TEST_F(ToolRoutingFlowTest, RunCommandRunsInTheProjectUnderThePolicy) {
    for (const QString& name : {QStringLiteral("run_command"), QStringLiteral("system_run")}) {
        QString answer = call(name, {{"command", "pwd"}, {"cwd", root()}});
        // Passes either when the answer carries the confinement note or when this system confines
        // nothing. It comes before the comparison below, which leaves room for nothing but the
        // output of pwd.
        EXPECT_TRUE(CommandConfinement::takeNote(answer) || !CommandConfinement::shared().confines())
            << name.toStdString();
        EXPECT_EQ(answer, root() + u'\n') << name.toStdString();
    }
}

TEST_F(ToolRoutingFlowTest, UnbuiltAndUnknownNamesAndMcpTools) {
    // A service this system lacks answers through its stand-in.
    EXPECT_EQ(call(QStringLiteral("calendar_events"), {{"action", "list"}}),
              QStringLiteral("Error: Calendar needs evolution-data-server, which is not running here."));
    // Names are compared with their case: read_file is installed and offered, Read_File is not.
    EXPECT_EQ(call(QStringLiteral("Read_File"), {}),
              QStringLiteral("Error: the tool 'Read_File' is not available in this run."));

    // The id my_docs itself holds an underscore, so the offered name alone does not show where the
    // server ends and the tool begins. The route keeps the two apart.
    offered.mcpRoutes.insert(QStringLiteral("mcp_my_docs_search"),
                             McpToolRoute{QStringLiteral("my_docs"), QStringLiteral("search")});
    // The server is asked for its own name of the tool.
    EXPECT_EQ(call(QStringLiteral("mcp_my_docs_search"), {{"q", "x"}}), QStringLiteral("my_docs search"));
}

} // namespace
} // namespace tolva::test
