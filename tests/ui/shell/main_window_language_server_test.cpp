// The main window's language server: started for the chat's folder after the
// window shows, and its diagnostics and status copied into the view model.

#include "devservices/lsp_service.h"
#include "engine/chat_view_model_harness.h"
#include "support/fake_program.h"
#include "support/fixtures.h"
#include "ui/shell/main_window.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolva {
namespace {

// Runs the event loop until the condition holds, and returns false once 60 seconds of real time
// have passed. The condition is tested before the deadline, so one that already holds succeeds at
// once. Output of the server process can only arrive while events are being processed.
bool waitFor(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

TEST(MainWindowLanguageServer, StartsForTheChatFolderAndCopiesWhatItPublishes) {
    QTemporaryDir folder;
    const QString scenario = folder.filePath(QStringLiteral("scenario.json"));
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script answers the handshake and then publishes one diagnostic. Its uri has an encoded
    // space and its line is 3, counted from zero as the protocol does.
    file.write(R"([{"await": "initialize"}, {"respond": {}}, {"await": "initialized"},
        {"send": {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
                  "params": {"uri": "file:///p/main%20file.swift",
                             "diagnostics": [{"range": {"start": {"line": 3, "character": 1}}, "message": "bad"}]}}}])");
    // Closing writes out the buffered text, which the server process has to find when it opens the
    // file.
    file.close();
    // The scripted server is a process of its own and learns its files from the environment it
    // inherits, so both variables must be set before it starts.
    qputenv("LSP_SCENARIO", scenario.toUtf8());
    qputenv("LSP_RECEIVED", folder.filePath(QStringLiteral("received.jsonl")).toUtf8());
    test::FakeProgram server(QStringLiteral("sourcekit-lsp"),
                             QStringLiteral("exec python3 '%1'")
                                 .arg(test::fixturePath(QStringLiteral("devservices/lsp_scripted_server.py"))));

    test::ViewModelHarness harness;
    ChatViewModel& vm = harness.start();
    vm.setWorkingDirectory(folder.path());
    MainWindow window(new QWidget);
    window.attachLanguageServer(vm, harness.clock);
    window.show();
    EXPECT_EQ(vm.lspStatusMessage(), QStringLiteral("Not started"));
    // The start waits two seconds on the manual clock after the window shows: nothing has run at
    // 1999 ms, and the last millisecond launches the server.
    harness.clock.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(server.invocations().isEmpty());
    harness.clock.advance(std::chrono::milliseconds(1));

    // From here on a real process is involved, so the test waits in real time. The file name is
    // the key, with %20 decoded to a space.
    ASSERT_TRUE(waitFor([&] { return vm.lspDiagnostics().contains(QStringLiteral("main file.swift")); }));
    EXPECT_EQ(vm.lspStatusMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(vm.lspDiagnostics()[QStringLiteral("main file.swift")][0].line, 4);
    EXPECT_EQ(window.languageServer()->workspaceRoot(), folder.path());
    qunsetenv("LSP_SCENARIO");
    qunsetenv("LSP_RECEIVED");
}

TEST(MainWindowLanguageServer, NoFolderNoServer) {
    test::FakeProgram server(QStringLiteral("sourcekit-lsp"), QStringLiteral("exit 0"));
    test::ViewModelHarness harness;
    ChatViewModel& vm = harness.start();
    // An empty folder is the case under test. Three seconds go past the two-second start delay, so
    // a start that was merely postponed would show up as an invocation.
    vm.setWorkingDirectory(QString());
    MainWindow window(new QWidget);
    window.attachLanguageServer(vm, harness.clock);
    window.show();
    harness.clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(server.invocations().isEmpty());
    EXPECT_EQ(vm.lspStatusMessage(), QStringLiteral("Not started"));
}

} // namespace
} // namespace tolva
