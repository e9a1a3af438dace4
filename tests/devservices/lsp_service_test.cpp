/*
 * Drives LSPService through whole server lifetimes and checks status messages, diagnostics and the
 * messages it sends. Several tests launch a ScriptedServer, which takes its steps from one file
 * and leaves what it received in another, so that both directions can be checked; the two clangd
 * tests compare with clang's own output and are skipped where either program is absent. The
 * service works through signals and child processes, so a test calls start, lets waitFor run the
 * event loop until a state is reached, and then looks. LspOpenDocuments is also tested by itself,
 * without a server.
 */
#include "devservices/lsp_open_documents.h"
#include "devservices/lsp_service.h"
#include "os/program_paths.h"
#include "support/fake_program.h"
#include "support/fixtures.h"
#include "tools/exec/developer_docs_tools.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <set>

namespace tolva {
namespace {

using Severity = LSPDiagnostic::DiagnosticSeverity;

// Runs the event loop until `done` holds; a real server needs real time, but no
// outcome depends on how long it takes.
bool waitFor(const std::function<bool()>& done) {
    // The minute is only a bound that turns a hang into a failed test. The condition is tested
    // before the deadline, so one that has come true counts even when the time has run out
    // meanwhile.
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

bool processIsGone(qint64 pid) {
    // Signal 0 is not delivered; kill only reports whether the process could be signalled. ESRCH
    // means no such process, and an ended child that has not been reaped still exists, so true
    // also means that its exit status has been collected. A process that exists but may not be
    // signalled gives EPERM and counts as present.
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

// A server playing a scenario, reachable as "sourcekit-lsp".
class ScriptedServer {
public:
    // exec puts python3 in the place of the shell that runs the line, so the process id the
    // service holds is that of the server itself. The scenario and the environment must be in
    // place before the service starts a server, as a child gets its environment at launch; a test
    // therefore builds this object before it calls start.
    explicit ScriptedServer(const QJsonArray& steps)
        : program_(QStringLiteral("sourcekit-lsp"),
                   QStringLiteral("exec python3 '%1'")
                       .arg(test::fixturePath(QStringLiteral("devservices/lsp_scripted_server.py")))) {
        QFile scenario(scenarioPath());
        scenario.open(QIODevice::WriteOnly);
        scenario.write(QJsonDocument(steps).toJson());
        scenario.close();
        // The variables belong to the whole test process, so only one ScriptedServer can be in use
        // at a time. A server launched again while it lives finds the same two paths.
        qputenv("LSP_SCENARIO", scenarioPath().toUtf8());
        qputenv("LSP_RECEIVED", receivedPath().toUtf8());
    }
    ~ScriptedServer() {
        qunsetenv("LSP_SCENARIO");
        qunsetenv("LSP_RECEIVED");
    }

    // What the client sent, in order.
    QList<QJsonObject> received() const {
        QList<QJsonObject> messages;
        QFile file(receivedPath());
        // Before the server has written anything there is no file and the list is empty, so tests
        // can poll this from waitFor.
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty()) {
                    messages.append(QJsonDocument::fromJson(line).object());
                }
            }
        }
        return messages;
    }
    int launches() const { return static_cast<int>(program_.invocations().size()); }

private:
    QString scenarioPath() const { return folder_.filePath(QStringLiteral("scenario.json")); }
    QString receivedPath() const { return folder_.filePath(QStringLiteral("received.jsonl")); }

    QTemporaryDir folder_;
    test::FakeProgram program_;
};

// A folder that reads as a Swift package, so that sourcekit-lsp serves it.
QString swiftPackage(const QTemporaryDir& base, const QString& name) {
    const QString root = base.filePath(name);
    QDir().mkpath(root);
    // The file is closed when this function returns, which hands its text to the file system
    // before a service looks at the folder.
    QFile manifest(root + QStringLiteral("/Package.swift"));
    manifest.open(QIODevice::WriteOnly);
    manifest.write("// swift-tools-version:5.9\n");
    return root;
}

// Replaced whole, as editors and the file tools write: the service reads a file
// it was told of on a worker, which an edit right after may overtake, and it
// must then see the old text or the new, never the file emptied mid-write.
void writeProjectFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    // QSaveFile makes no folders, hence the mkpath above. A failed ASSERT leaves only this helper,
    // which must return void for it; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    ASSERT_TRUE(file.commit());
}

QString sourceKit(const QString& state) {
    return QStringLiteral("sourcekit-lsp: ") + state;
}

// A reply has no method and gives an empty name, so the positions in the result match those in the
// list.
QStringList methodsOf(const QList<QJsonObject>& messages) {
    QStringList names;
    for (const QJsonObject& message : messages) {
        names.append(message.value(QStringLiteral("method")).toString());
    }
    return names;
}

// Text that does not parse gives an empty object instead of an error, so a slip in a scenario
// shows up only as a step without a key.
QJsonObject step(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// A step that makes the server send a notification, so without an id. The address is passed on as
// it is, which lets a test send one that is no file URI.
QJsonObject publish(const QString& uri, const QJsonArray& diagnostics) {
    return QJsonObject{
        {QStringLiteral("send"),
         QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                     {QStringLiteral("method"), QStringLiteral("textDocument/publishDiagnostics")},
                     {QStringLiteral("params"), QJsonObject{{QStringLiteral("uri"), uri},
                                                            {QStringLiteral("diagnostics"), diagnostics}}}}}};
}

TEST(LSPService, AnswersServerRequestsAndKeepsEachFilesDiagnostics) {
    QTemporaryDir base;
    const QString root = swiftPackage(base, QStringLiteral("my proj"));
    // Nine are sent and five kept. The one without a message, the one whose line is a string and
    // the two without a start are dropped singly and do not take the rest of the notification with
    // them.
    const QJsonArray diagnostics = QJsonDocument::fromJson(R"([
        {"range": {"start": {"line": 0, "character": 0}}, "message": "no severity"},
        {"range": {"start": {"line": 4, "character": 2}}, "severity": 0, "message": "zero"},
        {"range": {"start": {"line": 1, "character": 1}}, "severity": 5, "message": "five", "source": "clang"},
        {"range": {"start": {"line": 9, "character": 3}}, "severity": 2, "message": "warned"},
        {"range": {"start": {"line": 9, "character": 3}}, "severity": 3, "message": "informed"},
        {"range": {"start": {"line": 9, "character": 3}}, "severity": 2},
        {"range": {"start": {"line": "3", "character": 3}}, "message": "string line"},
        {"range": {}, "message": "no start"},
        {"message": "no range"}
    ])")
                                       .array();
    // The server asks before it answers: its own request with id 1 arrives while the client's
    // initialize, also id 1, is pending, and differs from the response in having a method. Waiting
    // for the answer to id 9 before responding fixes the order of the messages checked below.
    // gone.swift gets an error and then an empty list, which has to remove it, and the
    // notification whose diagnostics are an object has to leave no entry.
    ScriptedServer server(QJsonArray{
        step(R"({"await": "initialize"})"),
        // A request of the server's reusing the initialize id, and two more.
        step(
            R"({"send": {"jsonrpc": "2.0", "id": 1, "method": "window/workDoneProgress/create", "params": {"token": "t"}}})"),
        step(
            R"({"send": {"jsonrpc": "2.0", "id": "r", "method": "client/registerCapability", "params": {}}})"),
        step(R"({"send": {"jsonrpc": "2.0", "id": 9, "method": "workspace/configuration", "params": {}}})"),
        step(R"({"await_id": 9})"),
        step(R"({"send": {"jsonrpc": "2.0", "id": 1, "result": {"capabilities": {}}}})"),
        step(R"({"await": "initialized"})"),
        publish(LSPService::fileUri(root + QStringLiteral("/main.swift")), diagnostics),
        publish(QStringLiteral("Sources/other.swift"),
                QJsonDocument::fromJson(
                    R"([{"range": {"start": {"line": 2, "character": 5}}, "message": "w", "severity": 2}])")
                    .array()),
        publish(
            QStringLiteral("file:///x/gone.swift"),
            QJsonDocument::fromJson(R"([{"range": {"start": {"line": 0, "character": 0}}, "message": "e"}])")
                .array()),
        // An unusable header and a length over the cap are skipped; reading goes on.
        step("{\"raw\": \"X-Note: caf\\u00e9\\r\\n\\r\\nContent-Length: 99999999999\\r\\n\\r\\n\"}"),
        publish(QStringLiteral("file:///x/gone.swift"), {}),
        step(
            R"({"send": {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics", "params": {"uri": "file:///x/bad.swift", "diagnostics": {}}}})"),
        // Ends halfway through a body.
        step(R"({"raw": "Content-Length: 200\r\n\r\n{\"jsonrpc\": \"2.0\", \"meth"})"),
        step(R"({"exit": 0})"),
    });
    LSPService service;
    QStringList statuses;
    QObject::connect(&service, &LSPService::statusMessageChanged,
                     [&](const QString& status) { statuses.append(status); });
    service.start(root);
    ASSERT_TRUE(waitFor([&] { return statuses.contains(sourceKit(QStringLiteral("Stopped"))); }));

    EXPECT_EQ(statuses,
              (QStringList{sourceKit(QStringLiteral("Starting…")), sourceKit(QStringLiteral("Initializing…")),
                           sourceKit(QStringLiteral("Ready")), sourceKit(QStringLiteral("Stopped"))}));
    EXPECT_EQ(service.serverName(), QStringLiteral("sourcekit-lsp"));
    EXPECT_FALSE(service.isRunning());
    const QList<QJsonObject> sent = server.received();
    ASSERT_GE(sent.size(), 5);
    EXPECT_EQ(sent[0].value(QStringLiteral("method")), QStringLiteral("initialize"));
    EXPECT_EQ(sent[0][QStringLiteral("params")][QStringLiteral("rootUri")], LSPService::fileUri(root));
    EXPECT_TRUE(LSPService::fileUri(root).endsWith(QStringLiteral("/my%20proj")));
    EXPECT_EQ(
        sent[0][QStringLiteral("params")][QStringLiteral("workspaceFolders")][0][QStringLiteral("name")],
        QStringLiteral("my proj"));
    // The answers come before "initialized": the reused id was not taken for the response.
    EXPECT_EQ(sent[1], (QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                    {QStringLiteral("id"), 1},
                                    {QStringLiteral("result"), QJsonValue::Null}}));
    EXPECT_EQ(sent[2], (QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                    {QStringLiteral("id"), QStringLiteral("r")},
                                    {QStringLiteral("result"), QJsonValue::Null}}));
    EXPECT_EQ(sent[3][QStringLiteral("id")], 9);
    // -32601 is the JSON-RPC code for a method that is not found: a request the client does not
    // serve still gets an answer, with an error in place of a result.
    EXPECT_EQ(sent[3][QStringLiteral("error")][QStringLiteral("code")], -32601);
    EXPECT_FALSE(sent[3].contains(QStringLiteral("result")));
    EXPECT_EQ(sent[4].value(QStringLiteral("method")), QStringLiteral("initialized"));
    EXPECT_EQ(sent.size(), 5);

    // Keyed by the path inside the project; an address that is no file URI as it stands.
    ASSERT_EQ(service.diagnostics().keys(),
              (QStringList{QStringLiteral("Sources/other.swift"), QStringLiteral("main.swift")}));
    const QList<LSPDiagnostic>& main = service.diagnostics()[QStringLiteral("main.swift")];
    ASSERT_EQ(main.size(), 5);
    const struct {
        int line, column;
        Severity severity;
        const char* message;
        const char* source;
    } expected[] = {
        {1, 1, Severity::error, "no severity", "sourcekit"},
        {5, 3, Severity::error, "zero", "sourcekit"},
        {2, 2, Severity::error, "five", "clang"},
        {10, 4, Severity::warning, "warned", "sourcekit"},
        {10, 4, Severity::information, "informed", "sourcekit"},
    };
    for (qsizetype i = 0; i < main.size(); ++i) {
        SCOPED_TRACE(expected[i].message);
        EXPECT_EQ(main[i].file, QStringLiteral("main.swift"));
        EXPECT_EQ(main[i].line, expected[i].line);
        EXPECT_EQ(main[i].column, expected[i].column);
        EXPECT_EQ(main[i].severity, expected[i].severity);
        EXPECT_EQ(main[i].message, QString::fromUtf8(expected[i].message));
        EXPECT_EQ(main[i].source, QString::fromUtf8(expected[i].source));
    }
    // Five in main.swift and one in other.swift. The three errors are those without a usable
    // severity, the two warnings are one from each file, and the information counts as neither.
    EXPECT_EQ(service.allDiagnostics().size(), 6);
    EXPECT_EQ(service.errorCount(), 3);
    EXPECT_EQ(service.warningCount(), 2);
}

TEST(LSPService, WithoutAServerSaysSoAndStartsNothing) {
    QTemporaryDir base;
    const QString root = swiftPackage(base, QStringLiteral("package"));
    // Two ways of having no server: no override and nothing found, and an override that leads
    // nowhere. The first can be tried only where sourcekit-lsp is not installed, so that round is
    // passed over otherwise.
    for (const QString& path : {QString(), QStringLiteral("/nonexistent/sourcekit-lsp")}) {
        if (path.isEmpty()) {
            ProgramPaths::shared().removeOverride(QStringLiteral("sourcekit-lsp"));
            if (ProgramPaths::shared().resolve(QStringLiteral("sourcekit-lsp"))) {
                continue;
            }
        } else {
            ProgramPaths::shared().setOverride(QStringLiteral("sourcekit-lsp"), path);
        }
        LSPService service;
        service.start(root);
        // Names the program to install.
        ASSERT_TRUE(
            waitFor([&] { return service.statusMessage() == QStringLiteral("sourcekit-lsp not found"); }));
        EXPECT_FALSE(service.isRunning());
        ProgramPaths::shared().removeOverride(QStringLiteral("sourcekit-lsp"));
    }
}

TEST(LSPService, AnotherRootEndsAHangingServerAfterTheGraceAndStartsAnew) {
    ScriptedServer server(QJsonArray{
        step(R"({"await": "initialize"})"),
        step(R"({"respond": {}})"),
        publish(
            QStringLiteral("file:///a/old.swift"),
            QJsonDocument::fromJson(R"([{"range": {"start": {"line": 0, "character": 0}}, "message": "e"}])")
                .array()),
        // Deaf to shutdown, exit and the end of its input.
        step(R"({"send": {"jsonrpc": "2.0", "method": "window/logMessage", "params": {}}})"),
        step(R"({"exit_never": true})"),
    });
    QTemporaryDir base;
    const QString a = swiftPackage(base, QStringLiteral("a"));
    const QString b = swiftPackage(base, QStringLiteral("b"));
    // Time stands still until advance is called, so the grace period cannot run out while the test
    // looks at the state before it.
    ManualClock clock;
    LSPService service(LSPService::Options{.clock = clock, .gracePeriod = std::chrono::seconds(2)});
    service.start(a);
    ASSERT_TRUE(waitFor([&] { return service.diagnostics().contains(QStringLiteral("/a/old.swift")); }));
    const qint64 first = service.processId();
    // Starting again with the same root must change nothing: the process id and the number of
    // launches stay as they are.
    service.start(a);
    EXPECT_EQ(service.processId(), first);
    EXPECT_EQ(server.launches(), 1);

    // Connected after the first start, so the Starting status it sees belongs to the second
    // server. Looking inside the signal shows that the diagnostics were gone by then; later an
    // empty map could no longer be relied on, as the new server is given the same scenario and
    // publishes again.
    bool clearedBeforeRestart = false;
    QObject::connect(&service, &LSPService::statusMessageChanged, [&](const QString& status) {
        if (status == sourceKit(QStringLiteral("Starting…"))) {
            clearedBeforeRestart = service.diagnostics().isEmpty();
        }
    });
    service.start(b);
    EXPECT_TRUE(service.isRunning());
    EXPECT_EQ(server.launches(), 1);
    // Asked to shut down; "exit" waits for a reply that this server never gives.
    ASSERT_TRUE(waitFor([&] { return methodsOf(server.received()).contains(QStringLiteral("shutdown")); }));
    EXPECT_EQ(methodsOf(server.received()).mid(2), (QStringList{QStringLiteral("shutdown")}));
    EXPECT_FALSE(processIsGone(first));
    // Exactly the grace period of 2 seconds: only now is the deaf server ended and its successor
    // launched.
    clock.advance(std::chrono::seconds(2));
    // The status read Ready for the first server too, so it counts only together with the end of
    // that process.
    ASSERT_TRUE(waitFor([&] {
        return processIsGone(first) && service.statusMessage() == sourceKit(QStringLiteral("Ready"));
    }));
    EXPECT_EQ(server.launches(), 2);
    EXPECT_EQ(service.workspaceRoot(), b);
    EXPECT_NE(service.processId(), first);
    // The old server's diagnostics went with it.
    EXPECT_TRUE(clearedBeforeRestart);
}

TEST(LSPService, DestroyingTheServiceEndsItsServer) {
    ScriptedServer server(QJsonArray{
        step(R"({"await": "initialize"})"),
        step(R"({"respond": {}})"),
        step(R"({"exit_never": true})"),
    });
    qint64 pid = 0;
    {
        QTemporaryDir base;
        LSPService service(LSPService::Options{.gracePeriod = std::chrono::milliseconds(200)});
        service.start(swiftPackage(base, QStringLiteral("package")));
        ASSERT_TRUE(waitFor([&] { return service.statusMessage() == sourceKit(QStringLiteral("Ready")); }));
        pid = service.processId();
        // kill with process id 0 would address the test's own process group, so a missing id must
        // not reach processIsGone.
        ASSERT_GT(pid, 0);
    }
    // Checked at once, without running the event loop: the destructor itself must see the process
    // through to its end before it returns.
    EXPECT_TRUE(processIsGone(pid));
}

TEST(LSPService, AFailedInitializeShowsItsErrorAndIsNotFollowedByInitialized) {
    QTemporaryDir base;
    const QString root = swiftPackage(base, QStringLiteral("package"));
    ScriptedServer server(QJsonArray{
        step(R"({"await": "initialize"})"),
        step(
            R"({"send": {"jsonrpc": "2.0", "id": 1, "error": {"code": -32603, "message": "no toolchain for this package"}}})"),
    });
    LSPService service;
    QStringList statuses;
    QObject::connect(&service, &LSPService::statusMessageChanged,
                     [&](const QString& status) { statuses.append(status); });
    service.start(root);
    // Waits for both because the service's view of the process and the server's record of what it
    // received are separate; the record must contain exit before it is compared.
    ASSERT_TRUE(waitFor([&] {
        return !service.isRunning() && methodsOf(server.received()).contains(QStringLiteral("exit"));
    }));
    const QString failed = sourceKit(QStringLiteral("Initialize failed: no toolchain for this package"));
    EXPECT_EQ(statuses, (QStringList{sourceKit(QStringLiteral("Starting…")),
                                     sourceKit(QStringLiteral("Initializing…")), failed}));
    // The server's end leaves the error shown, not "Stopped".
    EXPECT_EQ(service.statusMessage(), failed);
    EXPECT_EQ(methodsOf(server.received()),
              (QStringList{QStringLiteral("initialize"), QStringLiteral("exit")}));
}

TEST(LSPService, OpensTheAgentsAndTheViewedFilesAndClosesThemWhenTheyAreLetGo) {
    QTemporaryDir base;
    const QString root = swiftPackage(base, QStringLiteral("package"));
    const QString agentFile = root + QStringLiteral("/Sources/App/main.swift");
    const QString viewedFile = root + QStringLiteral("/Sources/App/view.swift");
    writeProjectFile(agentFile, "let a = 1\n");
    writeProjectFile(viewedFile, "let v = 2\n");
    writeProjectFile(root + QStringLiteral("/README.md"), "text\n");
    writeProjectFile(base.filePath(QStringLiteral("outside.swift")), "let o = 3\n");
    ScriptedServer server(QJsonArray{step(R"({"await": "initialize"})"), step(R"({"respond": {}})")});
    LSPService service;
    service.start(root);
    // Before the server is ready: opened once it is.
    service.agentTouchedFile(agentFile);
    // Leaves out initialize, initialized and the like, so the indexes below count document
    // messages only.
    const auto notifications = [&] {
        QList<QJsonObject> sent;
        for (const QJsonObject& message : server.received()) {
            if (message.value(QStringLiteral("method"))
                    .toString()
                    .startsWith(QStringLiteral("textDocument/"))) {
                sent.append(message);
            }
        }
        return sent;
    };
    const auto document = [](const QJsonObject& message) {
        return message[QStringLiteral("params")][QStringLiteral("textDocument")].toObject();
    };
    ASSERT_TRUE(waitFor([&] { return notifications().size() == 1; }));
    EXPECT_EQ(notifications()[0][QStringLiteral("method")], QStringLiteral("textDocument/didOpen"));
    EXPECT_EQ(document(notifications()[0]),
              (QJsonObject{{QStringLiteral("uri"), LSPService::fileUri(agentFile)},
                           {QStringLiteral("languageId"), QStringLiteral("swift")},
                           {QStringLiteral("version"), 1},
                           {QStringLiteral("text"), QStringLiteral("let a = 1\n")}}));

    // Read again unchanged: nothing; after an edit: the new text as version 2.
    // Files the server does not read, and files outside the project, are not sent.
    service.agentTouchedFile(agentFile);
    service.agentTouchedFile(root + QStringLiteral("/README.md"));
    service.agentTouchedFile(base.filePath(QStringLiteral("outside.swift")));
    // The three touches above may send nothing: a surplus message would take the place of entry 1
    // or a later one and fail the checks there.
    writeProjectFile(agentFile, "let a = 10\n");
    service.agentTouchedFile(agentFile);
    ASSERT_TRUE(waitFor([&] { return notifications().size() == 2; }));
    const QJsonObject change = notifications()[1];
    EXPECT_EQ(change[QStringLiteral("method")], QStringLiteral("textDocument/didChange"));
    EXPECT_EQ(document(change)[QStringLiteral("version")], 2);
    EXPECT_EQ(change[QStringLiteral("params")][QStringLiteral("contentChanges")][0][QStringLiteral("text")],
              QStringLiteral("let a = 10\n"));

    // The viewed file stays open across runs; the agent's closes with its run.
    service.userViewsFile(viewedFile);
    ASSERT_TRUE(waitFor([&] { return notifications().size() == 3; }));
    EXPECT_EQ(document(notifications()[2])[QStringLiteral("uri")], LSPService::fileUri(viewedFile));
    // The viewed file now has two holders. A new run lets go of the agent's hold on both files, so
    // only the one nobody else holds is closed.
    service.agentTouchedFile(viewedFile);
    service.agentRunStarted();
    ASSERT_TRUE(waitFor([&] { return notifications().size() == 4; }));
    EXPECT_EQ(notifications()[3][QStringLiteral("method")], QStringLiteral("textDocument/didClose"));
    EXPECT_EQ(document(notifications()[3]),
              (QJsonObject{{QStringLiteral("uri"), LSPService::fileUri(agentFile)}}));
    EXPECT_TRUE(service.openDocuments().isOpen(viewedFile));
    service.userViewsFile(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return notifications().size() == 5; }));
    EXPECT_EQ(notifications()[4][QStringLiteral("method")], QStringLiteral("textDocument/didClose"));
    EXPECT_EQ(document(notifications()[4])[QStringLiteral("uri")], LSPService::fileUri(viewedFile));
}

// Two reads of one file run at once and may end out of turn: a text read before
// the last one given is older, and only its holder is taken; a later read's
// text is sent, and a document opened afresh starts its reads over.
TEST(LspOpenDocuments, ATextReadBeforeTheLastOneGivenIsOlderAndOnlyItsHolderIsTaken) {
    using Holder = LspOpenDocuments::Holder;
    using Kind = LspOpenDocuments::Change::Kind;
    const QString path = QStringLiteral("/p/a.swift");
    const QString swift = QStringLiteral("swift");
    LspOpenDocuments documents;
    // The last argument numbers the reads. Read 2 arrives first and opens the document as version
    // 1.
    EXPECT_EQ(documents.hold(path, Holder::agentRun, swift, QStringLiteral("new"), 2),
              (LspOpenDocuments::Change{Kind::open, path, swift, 1, QStringLiteral("new")}));
    // Read 1 began earlier but ends later: it yields no change to send, yet the viewer must be
    // recorded, or releasing the agent's hold would close a file still on view.
    EXPECT_EQ(documents.hold(path, Holder::viewer, swift, QStringLiteral("old"), 1), std::nullopt);
    EXPECT_TRUE(documents.isHeldBy(path, Holder::viewer));
    EXPECT_EQ(documents.reopenAll().value(0).text, QStringLiteral("new"));
    EXPECT_EQ(documents.hold(path, Holder::viewer, swift, QStringLiteral("newer"), 3),
              (LspOpenDocuments::Change{Kind::change, path, swift, 2, QStringLiteral("newer")}));
    ASSERT_EQ(documents.release(path, Holder::agentRun), std::nullopt);
    ASSERT_NE(documents.release(path, Holder::viewer), std::nullopt);
    // Read 1 was too old before, but closing the document forgot the earlier reads and the
    // version, so the same number opens it again as version 1.
    EXPECT_EQ(documents.hold(path, Holder::viewer, swift, QStringLiteral("again"), 1),
              (LspOpenDocuments::Change{Kind::open, path, swift, 1, QStringLiteral("again")}));
}

// clang's own error positions in `file`, as "line:column".
std::set<QString> compilerErrorPositions(const QString& folder, const QString& file) {
    QProcess compiler;
    // Run inside the folder with a bare file name, so that the messages begin with just that name,
    // as in util.c:6:18: error:, which the pattern expects.
    compiler.setWorkingDirectory(folder);
    compiler.start(QStringLiteral("clang"), {QStringLiteral("-fsyntax-only"), file});
    compiler.waitForFinished(-1);
    const QString output = QString::fromUtf8(compiler.readAllStandardError());
    std::set<QString> positions;
    // escape keeps the dot in the file name literal. Notes and warnings do not match, and neither
    // does a fatal error, whose text has another word after the position.
    const QRegularExpression error(QRegularExpression::escape(file) +
                                   QStringLiteral(":(\\d+):(\\d+): error:"));
    for (auto match = error.globalMatch(output); match.hasNext();) {
        const auto found = match.next();
        positions.insert(found.captured(1) + u':' + found.captured(2));
    }
    return positions;
}

// Gives the same line:column form as compilerErrorPositions, so the two sets compare directly.
// Both count from one, and both drop duplicates. With the plain ASCII sources here a column is the
// same whether counted in bytes or in UTF-16 units.
std::set<QString> publishedErrorPositions(const QList<LSPDiagnostic>& diagnostics) {
    std::set<QString> positions;
    for (const LSPDiagnostic& diagnostic : diagnostics) {
        if (diagnostic.severity == Severity::error) {
            positions.insert(QString::number(diagnostic.line) + u':' + QString::number(diagnostic.column));
        }
    }
    return positions;
}

TEST(LSPService, ClangdPublishesEachFilesErrorsUnderItsOwnPath) {
    const QString clangd = QStandardPaths::findExecutable(QStringLiteral("clangd"));
    const QString compiler = QStandardPaths::findExecutable(QStringLiteral("clang"));
    if (clangd.isEmpty() || compiler.isEmpty()) {
        GTEST_SKIP() << "clangd or clang is not installed (scripts/setup installs both)";
    }
    QTemporaryDir base;
    // The space and the # have to be escaped in a file URI, where a bare # would begin a fragment,
    // and the published addresses must lead back to the same path.
    const QString root = base.filePath(QStringLiteral("my proj #1"));
    writeProjectFile(root + QStringLiteral("/Makefile"), "all:\n\tcc -c a/util.c b/util.c\n");
    // Both files are called util.c and differ in where the undeclared name stands, 6:18 in a and
    // 2:16 in b, so results filed under the wrong path cannot match.
    writeProjectFile(root + QStringLiteral("/a/util.c"),
                     "int twice(int v) {\n    return v * 2;\n}\n\nint use(void) {\n"
                     "    return twice(undeclared_a);\n}\n");
    writeProjectFile(root + QStringLiteral("/b/util.c"), "int half(int v) {\n    return v / missing_b;\n}\n");
    const std::set<QString> expectedA =
        compilerErrorPositions(root + QStringLiteral("/a"), QStringLiteral("util.c"));
    const std::set<QString> expectedB =
        compilerErrorPositions(root + QStringLiteral("/b"), QStringLiteral("util.c"));
    ASSERT_FALSE(expectedA.empty());
    ASSERT_FALSE(expectedB.empty());
    ASSERT_NE(expectedA, expectedB);

    LSPService service;
    QStringList statuses;
    QObject::connect(&service, &LSPService::statusMessageChanged,
                     [&](const QString& status) { statuses.append(status); });
    service.start(root);
    ASSERT_TRUE(waitFor([&] { return service.statusMessage() == QStringLiteral("clangd: Ready"); }));
    EXPECT_EQ(statuses,
              (QStringList{QStringLiteral("clangd: Starting…"), QStringLiteral("clangd: Initializing…"),
                           QStringLiteral("clangd: Ready")}));

    // As the agent's read_file calls report them.
    service.agentTouchedFile(root + QStringLiteral("/a/util.c"));
    service.agentTouchedFile(root + QStringLiteral("/b/util.c"));
    ASSERT_TRUE(waitFor([&] {
        return service.diagnostics().contains(QStringLiteral("a/util.c")) &&
               service.diagnostics().contains(QStringLiteral("b/util.c"));
    }));
    EXPECT_EQ(service.diagnostics().size(), 2);
    for (const LSPDiagnostic& diagnostic : service.diagnostics()[QStringLiteral("a/util.c")]) {
        EXPECT_EQ(diagnostic.file, QStringLiteral("a/util.c"));
    }
    EXPECT_EQ(publishedErrorPositions(service.diagnostics()[QStringLiteral("a/util.c")]), expectedA);
    EXPECT_EQ(publishedErrorPositions(service.diagnostics()[QStringLiteral("b/util.c")]), expectedB);

    // Another project: the first server is asked to shut down, exits once told
    // to after its reply, and a new one starts there.
    const QString second = base.filePath(QStringLiteral("second root"));
    writeProjectFile(second + QStringLiteral("/compile_commands.json"), "[]\n");
    writeProjectFile(second + QStringLiteral("/src/main.cpp"), "int main() { return 0; }\n");
    const qint64 first = service.processId();
    // Without this the Ready of the first server would end the wait below at once.
    statuses.clear();
    service.start(second);
    ASSERT_TRUE(waitFor([&] { return statuses.contains(QStringLiteral("clangd: Ready")); }));
    EXPECT_EQ(statuses,
              (QStringList{QStringLiteral("clangd: Stopped"), QStringLiteral("clangd: Starting…"),
                           QStringLiteral("clangd: Initializing…"), QStringLiteral("clangd: Ready")}));
    EXPECT_TRUE(processIsGone(first));
    // Nothing was opened in the second project, and neither the diagnostics nor the open documents
    // of the first are carried over.
    EXPECT_TRUE(service.diagnostics().isEmpty());
    EXPECT_FALSE(service.openDocuments().isOpen(root + QStringLiteral("/a/util.c")));

    // A server killed from outside leaves "Stopped".
    ::kill(static_cast<pid_t>(service.processId()), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return service.statusMessage() == QStringLiteral("clangd: Stopped"); }));
    EXPECT_FALSE(service.isRunning());
}

// What the tool reads: the service's own diagnostics, as the view model copies them.
class ServiceDiagnostics final : public LSPDiagnosticsSource {
public:
    explicit ServiceDiagnostics(const LSPService& service) : service_(service) {}
    const LSPDiagnosticsByFile& lspDiagnostics() const override { return service_.diagnostics(); }
    const QString& lspStatusMessage() const override { return service_.statusMessage(); }
    const QString& lspServerName() const override { return service_.serverName(); }
    const QString& lspWorkspaceRoot() const override { return service_.workspaceRoot(); }

private:
    // Held by reference, with the getters handing out references as well, so the service must
    // outlive this object; the test declares it first.
    const LSPService& service_;
};

// As the model meets it: asked about a broken file as soon as the project is
// opened, again after the fix, and in the next run, when the run before has let
// the document go.
TEST(LSPService, TheDiagnosticsToolReportsTheErrorsOfTheTextItHandedClangdThenNoneAfterTheFix) {
    const QString clangd = QStandardPaths::findExecutable(QStringLiteral("clangd"));
    const QString compiler = QStandardPaths::findExecutable(QStringLiteral("clang"));
    if (clangd.isEmpty() || compiler.isEmpty()) {
        GTEST_SKIP() << "clangd or clang is not installed (scripts/setup installs both)";
    }
    QTemporaryDir base;
    const QString root = base.filePath(QStringLiteral("project"));
    // The undeclared names stand at 2:12 and 6:12, so clang is expected to report two errors.
    const QByteArray broken = "int first(void) {\n    return undeclared_a;\n}\n\n"
                              "int second(void) {\n    return undeclared_b;\n}\n";
    writeProjectFile(root + QStringLiteral("/Makefile"), "all:\n\tcc -c broken.c\n");
    writeProjectFile(root + QStringLiteral("/broken.c"), broken);
    const std::set<QString> expected = compilerErrorPositions(root, QStringLiteral("broken.c"));
    ASSERT_EQ(expected.size(), 2U);

    // The bound is the test's, not the user's: a loaded machine may take long.
    LSPService service(LSPService::Options{.diagnosticsWait = std::chrono::minutes(5)});
    const ServiceDiagnostics source(service);
    LSPDiagnosticsExecutor tool(source, service);
    ToolContext context;
    context.workingDirectory = root;
    // Runs the coroutine to its end while the event loop goes on, which the server's output needs
    // to get through.
    const auto ask = [&] { return QCoro::waitFor(tool.execute(QJsonObject{{"file", "broken.c"}}, context)); };
    const auto reportedErrors = [](const QString& report) {
        std::set<QString> positions;
        // Error lines in the report begin with two spaces and the position, as in :2:12 error:,
        // without the file name. MultilineOption lets ^ match at each line and not only at the
        // start of the report.
        const QRegularExpression line(QStringLiteral("^  :(\\d+):(\\d+) error: "),
                                      QRegularExpression::MultilineOption);
        for (auto match = line.globalMatch(report); match.hasNext();) {
            const auto found = match.next();
            positions.insert(found.captured(1) + u':' + found.captured(2));
        }
        return positions;
    };
    // No wait for Ready follows: the first question comes while the server is still starting, and
    // the tool has to hold its answer until the errors are there.
    service.start(root);

    const QString first = ask();
    EXPECT_EQ(reportedErrors(first), expected) << first.toStdString();
    EXPECT_TRUE(first.endsWith(u"Summary: 2 errors, 0 warnings")) << first.toStdString();

    // The file changes on disk without the service being told; the question itself must bring the
    // new text to clangd, and the errors of the old text must not be reported.
    writeProjectFile(root + QStringLiteral("/broken.c"),
                     "int first(void) {\n    return 1;\n}\n\nint second(void) {\n    return 2;\n}\n");
    EXPECT_EQ(ask(), QStringLiteral("No diagnostics found. Language server status: clangd: Ready"));

    writeProjectFile(root + QStringLiteral("/broken.c"), broken);
    // The new run lets go of the document, so asking again has to open it afresh, and the errors
    // of the restored text must come back.
    service.agentRunStarted();
    const QString again = ask();
    EXPECT_EQ(reportedErrors(again), expected) << again.toStdString();
}

} // namespace
} // namespace tolva
