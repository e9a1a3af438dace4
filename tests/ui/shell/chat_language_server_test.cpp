// The application's language server, which the main window's content starts
// for the chat's folder: what it publishes is copied into the view model.

#include "devservices/lsp_service.h"
#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "support/fake_program.h"
#include "support/fixtures.h"
#include "ui/shell/app_state.h"

#include <QJsonDocument>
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
    test::FakeProgram server(QStringLiteral("sourcekit-lsp"),
                             QStringLiteral("exec python3 '%1'")
                                 .arg(test::fixturePath(QStringLiteral("devservices/lsp_scripted_server.py"))));

    test::ViewModelHarness harness;
    harness.prepareRegistry();
    AppState state(harness.dependencies());
    ChatViewModel& vm = state.viewModel();
    EXPECT_EQ(vm.lspStatusMessage(), QStringLiteral("Not started"));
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
    qunsetenv("LSP_SCENARIO");
    qunsetenv("LSP_RECEIVED");
}

} // namespace
} // namespace tolva
