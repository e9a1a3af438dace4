#include "devservices/lsp_service.h"

#include "os/program_paths.h"
#include "support/fake_program.h"
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <set>

#include <gtest/gtest.h>

namespace tolva {
namespace {

using Severity = LSPDiagnostic::DiagnosticSeverity;

// Runs the event loop until `done` holds; a real server needs real time, but no
// outcome depends on how long it takes.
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

bool processIsGone(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

// A server playing a scenario, reachable as "sourcekit-lsp".
class ScriptedServer {
public:
    explicit ScriptedServer(const QJsonArray& steps)
        : program_(QStringLiteral("sourcekit-lsp"),
                   QStringLiteral("exec python3 '%1'").arg(test::fixturePath(QStringLiteral("devservices/lsp_scripted_server.py")))) {
        QFile scenario(scenarioPath());
        scenario.open(QIODevice::WriteOnly);
        scenario.write(QJsonDocument(steps).toJson());
        scenario.close();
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

QJsonObject step(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

QJsonObject publish(const QString& uri, const QJsonArray& diagnostics) {
    return QJsonObject{{QStringLiteral("send"),
                        QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                    {QStringLiteral("method"), QStringLiteral("textDocument/publishDiagnostics")},
                                    {QStringLiteral("params"),
                                     QJsonObject{{QStringLiteral("uri"), uri}, {QStringLiteral("diagnostics"), diagnostics}}}}}};
}

TEST(LSPService, AnswersServerRequestsAndKeepsEachFilesDiagnostics) {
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
    ])").array();
    ScriptedServer server(QJsonArray{
        step(R"({"await": "initialize"})"),
        // A request of the server's reusing the initialize id, and two more.
        step(R"({"send": {"jsonrpc": "2.0", "id": 1, "method": "window/workDoneProgress/create", "params": {"token": "t"}}})"),
        step(R"({"send": {"jsonrpc": "2.0", "id": "r", "method": "client/registerCapability", "params": {}}})"),
        step(R"({"send": {"jsonrpc": "2.0", "id": 9, "method": "workspace/configuration", "params": {}}})"),
        step(R"({"await_id": 9})"),
        step(R"({"send": {"jsonrpc": "2.0", "id": 1, "result": {"capabilities": {}}}})"),
        step(R"({"await": "initialized"})"),
        publish(QStringLiteral("file:///work/my%20proj/main.swift"), diagnostics),
        publish(QStringLiteral("Sources/other.swift"), QJsonDocument::fromJson(R"([{"range": {"start": {"line": 2, "character": 5}}, "message": "w", "severity": 2}])").array()),
        publish(QStringLiteral("file:///x/gone.swift"), QJsonDocument::fromJson(R"([{"range": {"start": {"line": 0, "character": 0}}, "message": "e"}])").array()),
        // An unusable header and a length over the cap are skipped; reading goes on.
        step("{\"raw\": \"X-Note: caf\\u00e9\\r\\n\\r\\nContent-Length: 99999999999\\r\\n\\r\\n\"}"),
        publish(QStringLiteral("file:///x/gone.swift"), {}),
        step(R"({"send": {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics", "params": {"uri": "file:///x/bad.swift", "diagnostics": {}}}})"),
        // Ends halfway through a body.
        step(R"({"raw": "Content-Length: 200\r\n\r\n{\"jsonrpc\": \"2.0\", \"meth"})"),
        step(R"({"exit": 0})"),
    });
    LSPService service;
    QStringList statuses;
    QObject::connect(&service, &LSPService::statusMessageChanged, [&](const QString& status) { statuses.append(status); });
    service.start(QStringLiteral("/work/my proj"));
    ASSERT_TRUE(waitFor([&] { return statuses.contains(QStringLiteral("Stopped")); }));

    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Starting…"), QStringLiteral("Initializing…"), QStringLiteral("Ready"),
                                     QStringLiteral("Stopped")}));
    EXPECT_FALSE(service.isRunning());
    const QList<QJsonObject> sent = server.received();
    ASSERT_GE(sent.size(), 5);
    EXPECT_EQ(sent[0].value(QStringLiteral("method")), QStringLiteral("initialize"));
    EXPECT_EQ(sent[0][QStringLiteral("params")][QStringLiteral("rootUri")], QStringLiteral("file:///work/my%20proj"));
    EXPECT_EQ(sent[0][QStringLiteral("params")][QStringLiteral("workspaceFolders")][0][QStringLiteral("name")],
              QStringLiteral("my proj"));
    // The answers come before "initialized": the reused id was not taken for the response.
    EXPECT_EQ(sent[1], (QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 1},
                                    {QStringLiteral("result"), QJsonValue::Null}}));
    EXPECT_EQ(sent[2], (QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), QStringLiteral("r")},
                                    {QStringLiteral("result"), QJsonValue::Null}}));
    EXPECT_EQ(sent[3][QStringLiteral("id")], 9);
    EXPECT_EQ(sent[3][QStringLiteral("error")][QStringLiteral("code")], -32601);
    EXPECT_FALSE(sent[3].contains(QStringLiteral("result")));
    EXPECT_EQ(sent[4].value(QStringLiteral("method")), QStringLiteral("initialized"));
    EXPECT_EQ(sent.size(), 5);

    ASSERT_EQ(service.diagnostics().keys(), (QStringList{QStringLiteral("main.swift"), QStringLiteral("other.swift")}));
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
    EXPECT_EQ(service.allDiagnostics().size(), 6);
    EXPECT_EQ(service.errorCount(), 3);
    EXPECT_EQ(service.warningCount(), 2);
}

TEST(LSPService, WithoutAServerSaysSoAndStartsNothing) {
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
        service.start(QDir::tempPath());
        EXPECT_EQ(service.statusMessage(), QStringLiteral("sourcekit-lsp not found"));
        EXPECT_FALSE(service.isRunning());
        ProgramPaths::shared().removeOverride(QStringLiteral("sourcekit-lsp"));
    }
}

TEST(LSPService, AnotherRootEndsAHangingServerAfterTheGraceAndStartsAnew) {
    ScriptedServer server(QJsonArray{
        step(R"({"await": "initialize"})"),
        step(R"({"respond": {}})"),
        publish(QStringLiteral("file:///a/old.swift"), QJsonDocument::fromJson(R"([{"range": {"start": {"line": 0, "character": 0}}, "message": "e"}])").array()),
        // Deaf to shutdown, exit and the end of its input.
        step(R"({"send": {"jsonrpc": "2.0", "method": "window/logMessage", "params": {}}})"),
        step(R"({"exit_never": true})"),
    });
    ManualClock clock;
    LSPService service(LSPService::Options{.clock = clock, .gracePeriod = std::chrono::seconds(2)});
    service.start(QStringLiteral("/a"));
    ASSERT_TRUE(waitFor([&] { return service.diagnostics().contains(QStringLiteral("old.swift")); }));
    const qint64 first = service.processId();
    service.start(QStringLiteral("/a"));
    EXPECT_EQ(service.processId(), first);
    EXPECT_EQ(server.launches(), 1);

    bool clearedBeforeRestart = false;
    QObject::connect(&service, &LSPService::statusMessageChanged, [&](const QString& status) {
        if (status == QStringLiteral("Starting…")) {
            clearedBeforeRestart = service.diagnostics().isEmpty();
        }
    });
    service.start(QStringLiteral("/b"));
    EXPECT_TRUE(service.isRunning());
    EXPECT_EQ(server.launches(), 1);
    // Asked to shut down and exit first; it ignores both and its input's end.
    const auto methodsSent = [&] {
        QStringList names;
        for (const QJsonObject& message : server.received()) {
            names.append(message.value(QStringLiteral("method")).toString());
        }
        return names;
    };
    ASSERT_TRUE(waitFor([&] { return methodsSent().contains(QStringLiteral("exit")); }));
    EXPECT_EQ(methodsSent().mid(2), (QStringList{QStringLiteral("shutdown"), QStringLiteral("exit")}));
    EXPECT_FALSE(processIsGone(first));
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(waitFor([&] { return processIsGone(first) && service.statusMessage() == QStringLiteral("Ready"); }));
    EXPECT_EQ(server.launches(), 2);
    EXPECT_EQ(service.workspaceRoot(), QStringLiteral("/b"));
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
        LSPService service(LSPService::Options{.gracePeriod = std::chrono::milliseconds(200)});
        service.start(QDir::tempPath());
        ASSERT_TRUE(waitFor([&] { return service.statusMessage() == QStringLiteral("Ready"); }));
        pid = service.processId();
        ASSERT_GT(pid, 0);
    }
    EXPECT_TRUE(processIsGone(pid));
}

// clang++'s own error positions in `file`, as "line:column".
std::set<QString> compilerErrorPositions(const QString& folder, const QString& file) {
    QProcess compiler;
    compiler.setWorkingDirectory(folder);
    compiler.start(QStringLiteral("clang++"), {QStringLiteral("-fsyntax-only"), file});
    compiler.waitForFinished(-1);
    const QString output = QString::fromUtf8(compiler.readAllStandardError());
    std::set<QString> positions;
    const QRegularExpression error(QRegularExpression::escape(file) + QStringLiteral(":(\\d+):(\\d+): error:"));
    for (auto match = error.globalMatch(output); match.hasNext();) {
        const auto found = match.next();
        positions.insert(found.captured(1) + u':' + found.captured(2));
    }
    return positions;
}

TEST(LSPService, RealServerPublishesTheCompilersErrors) {
    const QString clangd = QStandardPaths::findExecutable(QStringLiteral("clangd"));
    const QString compiler = QStandardPaths::findExecutable(QStringLiteral("clang++"));
    if (clangd.isEmpty() || compiler.isEmpty()) {
        GTEST_SKIP() << "clangd or clang++ is not installed (scripts/setup installs both)";
    }
    test::FakeProgram program(QStringLiteral("sourcekit-lsp"), QStringLiteral("exec '%1' \"$@\"").arg(clangd));
    QTemporaryDir base;
    const QString root = base.filePath(QStringLiteral("my proj #1"));
    const QString second = base.filePath(QStringLiteral("second root"));
    QDir().mkpath(root);
    QDir().mkpath(second);
    const QString fileName = QStringLiteral("bad file.cpp");
    const QString path = root + u'/' + fileName;
    QFile::copy(test::fixturePath(QStringLiteral("devservices/lsp_bad_file.cpp")), path);
    QFile source(path);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(source.readAll());
    const std::set<QString> expected = compilerErrorPositions(root, fileName);
    ASSERT_GE(expected.size(), 2u);

    LSPService service;
    QStringList statuses;
    QObject::connect(&service, &LSPService::statusMessageChanged, [&](const QString& status) { statuses.append(status); });
    service.start(root);
    ASSERT_TRUE(waitFor([&] { return service.statusMessage() == QStringLiteral("Ready"); }));
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Starting…"), QStringLiteral("Initializing…"), QStringLiteral("Ready")}));

    service.openDocumentForTesting(path, QStringLiteral("cpp"), text);
    ASSERT_TRUE(waitFor([&] { return service.diagnostics().contains(fileName); }));
    std::set<QString> published;
    for (const LSPDiagnostic& diagnostic : service.diagnostics()[fileName]) {
        EXPECT_EQ(diagnostic.file, fileName);
        if (diagnostic.severity == Severity::error) {
            published.insert(QString::number(diagnostic.line) + u':' + QString::number(diagnostic.column));
        }
    }
    EXPECT_EQ(published, expected);
    EXPECT_GE(service.errorCount(), 1);

    // Another root: the first server ends and a new one starts there.
    const qint64 first = service.processId();
    statuses.clear();
    service.start(second);
    ASSERT_TRUE(waitFor([&] { return statuses.contains(QStringLiteral("Ready")); }));
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Stopped"), QStringLiteral("Starting…"), QStringLiteral("Initializing…"),
                                     QStringLiteral("Ready")}));
    EXPECT_TRUE(processIsGone(first));
    EXPECT_TRUE(service.diagnostics().isEmpty());
    EXPECT_EQ(program.invocations().size(), 2);

    // A server killed from outside leaves "Stopped".
    ::kill(static_cast<pid_t>(service.processId()), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return service.statusMessage() == QStringLiteral("Stopped"); }));
    EXPECT_FALSE(service.isRunning());
}

} // namespace
} // namespace tolva
