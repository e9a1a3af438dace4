// The application's language server, which the main window's content starts
// for the chat's folder: what it publishes is copied into the view model.

#include "devservices/lsp_service.h"
#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "support/fake_program.h"
#include "support/fixtures.h"
#include "support/planted_credentials.h"
#include "ui/shell/app_state.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(ChatLanguageServer, CopiesWhatTheServerPublishesIntoTheApplicationsViewModel) {
    QTemporaryDir folder;
    QFile manifest(folder.filePath(QStringLiteral("Package.swift")));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.close();
    const QString scenario = folder.filePath(QStringLiteral("scenario.json"));
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"([{"await": "initialize"}, {"respond": {}}, {"await": "initialized"},
        {"send": {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
                  "params": {"uri": "%1",
                             "diagnostics": [{"range": {"start": {"line": 3, "character": 1}}, "message": "bad"}]}}}])")
                   .arg(LSPService::fileUri(folder.filePath(QStringLiteral("Sources/main file.swift"))))
                   .toUtf8());
    file.close();
    qputenv("LSP_SCENARIO", scenario.toUtf8());
    qputenv("LSP_RECEIVED", folder.filePath(QStringLiteral("received.jsonl")).toUtf8());
    // The server's own environment, as the system holds it for its process.
    const QString environ = folder.filePath(QStringLiteral("environ"));
    test::FakeProgram server(
        QStringLiteral("sourcekit-lsp"),
        QStringLiteral("cat /proc/$$/environ > '%1'\nexec python3 '%2'")
            .arg(environ, test::fixturePath(QStringLiteral("devservices/lsp_scripted_server.py"))));
    const test::PlantedCredentials planted;

    test::ViewModelHarness harness;
    harness.prepareRegistry();
    AppState state(harness.dependencies());
    ChatViewModel& vm = state.viewModel();
    EXPECT_EQ(vm.lspStatusMessage(), QStringLiteral("Not started"));
    // A folder the chat moved to, which the user never opened, starts no server.
    state.languageServer().start(folder.path());
    EXPECT_EQ(vm.lspStatusMessage(), QStringLiteral("Not started"));
    EXPECT_TRUE(server.invocations().isEmpty());
    vm.openProject(folder.path());
    state.languageServer().start(folder.path());

    // The agent's file tools reach the same client.
    EXPECT_EQ(&vm.projectFileFollower(),
              static_cast<ProjectFileFollower*>(&state.languageServer().service()));
    ASSERT_TRUE(test::pumpUntil(
        [&] { return vm.lspDiagnostics().contains(QStringLiteral("Sources/main file.swift")); }, 60000));
    EXPECT_EQ(vm.lspStatusMessage(), QStringLiteral("sourcekit-lsp: Ready"));
    EXPECT_EQ(vm.lspServerName(), QStringLiteral("sourcekit-lsp"));
    EXPECT_EQ(vm.lspWorkspaceRoot(), folder.path());
    EXPECT_EQ(vm.lspDiagnostics()[QStringLiteral("Sources/main file.swift")][0].line, 4);
    EXPECT_EQ(state.languageServer().service().workspaceRoot(), folder.path());
    QFile started(environ);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    const QByteArray variables = started.readAll();
    EXPECT_TRUE(variables.contains("LSP_SCENARIO=")) << "the dump holds the server's environment";
    const std::optional<QByteArray> inherited = test::PlantedCredentials::foundIn(variables);
    EXPECT_FALSE(inherited.has_value()) << inherited.value_or(QByteArray()).toStdString();
    qunsetenv("LSP_SCENARIO");
    qunsetenv("LSP_RECEIVED");
}

} // namespace
} // namespace tolva
