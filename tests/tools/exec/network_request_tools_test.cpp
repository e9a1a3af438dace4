/*
 * Calls the HTTP, download, ping, name lookup and container tools through a routing table, as
 * registered by registerNetworkRequestTools, and compares their answers word for word. A loopback
 * server plays scripted responses and keeps the requests, which shows both what was sent and that
 * refused calls sent nothing. Downloads are judged by the files left in a temporary project. The
 * tools that run programs meet a FakeProgram, whose recorded arguments show how values were passed
 * and which program ran.
 */
#include "support/fake_program.h"
#include "support/files.h"
#include "support/loopback_http_server.h"
#include "tools/exec/network_request_tools.h"
#include "tools/exec/tool_harness.h"

#include <QDir>
#include <QJsonDocument>
#include <sys/stat.h>

namespace tolva {
namespace {

using test::FakeProgram;
using test::LoopbackHttpServer;
using test::ScriptedResponse;
using test::TemporaryProject;

class NetworkRequestToolsTest : public ::testing::Test {
protected:
    NetworkRequestToolsTest() { registerNetworkRequestTools(table, std::make_shared<ProcessRunner>()); }

    // The project is the working directory of every call made this way, so relative paths in the
    // arguments end up inside it.
    QString call(const QString& tool, const QJsonObject& arguments) const {
        return test::callTool(table, tool, arguments, project.root());
    }
    QString url(const QString& path = QStringLiteral("/api")) const { return server.url(path).toString(); }

    TemporaryProject project;
    ToolRoutingTable table;
    LoopbackHttpServer server;
};

TEST_F(NetworkRequestToolsTest, RequestsCarryTheMethodHeadersAndBodyTheCallGives) {
    server.setDefaultResponse(ScriptedResponse::text(201, "made"));
    // Absent and empty differ for the body only in what is sent along: an empty one gets no
    // content type, while one with text gets application/json unless the caller names a type in
    // any spelling of the header. One header value that is no text drops the others with it.
    const struct {
        const char* name;
        QJsonObject arguments;
        QString method;
        QByteArray body;
        // Expected header values; empty means the header is absent.
        QList<QPair<QByteArray, QByteArray>> headers;
    } cases[] = {
        {"lower-case method", {{"method", "post"}}, "POST", "", {{"Content-Type", ""}}},
        {"no method", {}, "GET", "", {}},
        {"a non-string header value drops every header",
         {{"headers", QJsonObject{{"X-One", 1}, {"X-Two", "two"}}}},
         "GET",
         "",
         {{"X-One", ""}, {"X-Two", ""}}},
        {"string headers", {{"headers", QJsonObject{{"X-Two", "two"}}}}, "GET", "", {{"X-Two", "two"}}},
        {"an empty body", {{"method", "PUT"}, {"body", ""}}, "PUT", "", {{"Content-Type", ""}}},
        {"a body defaults to JSON",
         {{"method", "PATCH"}, {"body", "plain words"}},
         "PATCH",
         "plain words",
         {{"Content-Type", "application/json"}}},
        {"a lower-case content type is kept",
         {{"method", "POST"}, {"body", "a=1"}, {"headers", QJsonObject{{"content-type", "text/plain"}}}},
         "POST",
         "a=1",
         {{"Content-Type", "text/plain"}}},
        {"a body on any method", {{"body", "{}"}}, "GET", "{}", {{"Content-Type", "application/json"}}},
        {"any word is a method", {{"method", "purge"}}, "PURGE", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is constant, so the address of the server goes into a copy.
        QJsonObject arguments = c.arguments;
        arguments.insert("url", url());
        EXPECT_EQ(call("http_request", arguments), "Status: 201\n\nmade");
        const std::optional<test::RecordedRequest> request = server.lastRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, c.method);
        EXPECT_EQ(request->body, c.body);
        for (const auto& [name, value] : c.headers) {
            EXPECT_EQ(request->header(name), value) << name.toStdString();
        }
    }
}

TEST_F(NetworkRequestToolsTest, AnswersGiveTheStatusAndTheBodyOnlyWhenItIsText) {
    server.enqueue("GET", "/missing", ScriptedResponse::text(404, "no such thing"));
    // The length is given because the zero byte would otherwise end the text: three bytes and the
    // six of " bytes" make 9. The byte 0xff cannot occur in UTF-8, so the answer has the status
    // and no body.
    server.enqueue(
        "GET", "/binary",
        ScriptedResponse::text(200, QByteArray("\xff\xfe\x00 bytes", 9), "application/octet-stream"));
    // The connection ends inside the body, and the answer is then an error alone, without the
    // status or the part that arrived.
    server.enqueue("GET", "/cut", ScriptedResponse::text(200, QByteArray(4000, 'x')).cutInside(0, 1000));
    EXPECT_EQ(call("http_request", {{"url", url("/missing")}}), "Status: 404\n\nno such thing");
    EXPECT_EQ(call("http_request", {{"url", url("/binary")}}), "Status: 200\n\n");
    EXPECT_EQ(call("http_request", {{"url", url("/cut")}}),
              "Error: The network connection was lost (127.0.0.1).");
    // Nothing is expected to listen on this port. The wording of the failure comes from below, so
    // only its beginning is compared.
    const QString refused = call("http_request", {{"url", "http://127.0.0.1:1/"}});
    EXPECT_TRUE(refused.startsWith(u"Error: ")) << refused.toStdString();
}

TEST_F(NetworkRequestToolsTest, WhatWouldReachBeyondOneWellFormedRequestIsRefusedUnsent) {
    // A line break inside a method or a header value would end its line and let the rest be read
    // as further headers or a second request. The whole call is refused; the bad part is not
    // stripped.
    const struct {
        QJsonObject arguments;
        QString answer;
    } cases[] = {
        {{{"url", "not a url"}}, "Error: invalid URL"},
        {{{"url", 5}}, "Error: invalid URL"},
        {{{"url", "file:///etc/passwd"}}, "Error: invalid URL"},
        {{{"url", url()}, {"method", "GET / HTTP/1.1\r\nHost: elsewhere\r\n\r\nGET"}},
         "Error: invalid method"},
        {{{"url", url()}, {"headers", QJsonObject{{"X-A", "1\r\nX-Injected: yes"}}}},
         "Error: invalid header 'X-A'"},
        {{{"url", url()}, {"headers", QJsonObject{{"Bad Name", "v"}}}}, "Error: invalid header 'Bad Name'"},
    };
    for (const auto& [arguments, answer] : cases) {
        SCOPED_TRACE(QJsonDocument(arguments).toJson().toStdString());
        EXPECT_EQ(call("http_request", arguments), answer);
    }
    // The answers alone would not show whether something was sent first; the empty list does.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(NetworkRequestToolsTest, DownloadsMakeTheirFoldersAndReplaceTheFileWhole) {
    server.enqueue("GET", "/file.bin", ScriptedResponse::text(200, "first body", "application/octet-stream"));
    EXPECT_EQ(call("download_file", {{"url", url("/file.bin")}, {"path", "out/sub/file.bin"}}),
              "Downloaded to " + project.path("out/sub/file.bin"));
    EXPECT_EQ(project.read("out/sub/file.bin"), "first body");

    // An error page is a body like any other; the file keeps its mode.
    ASSERT_EQ(::chmod(QFile::encodeName(project.path("out/sub/file.bin")).constData(), 0640), 0);
    // The new body is shorter than the old one. Writing it over the old bytes without cutting the
    // file would leave "not heredy", so the exact content shows that the file was replaced.
    server.enqueue("GET", "/file.bin", ScriptedResponse::text(404, "not here"));
    // The path is absolute this time and leads to the same file as the relative one.
    EXPECT_EQ(call("download_file", {{"url", url("/file.bin")}, {"path", project.path("out/sub/file.bin")}}),
              "Downloaded to " + project.path("out/sub/file.bin"));
    EXPECT_EQ(project.read("out/sub/file.bin"), "not here");
    EXPECT_EQ(test::fileMode(project.path("out/sub/file.bin")), 0640);
}

TEST_F(NetworkRequestToolsTest, AFailedDownloadKeepsTheOldFileAndLeavesNothingBesideIt) {
    project.write("keep.bin", "old");
    // The body breaks off after a part of its 100000 bytes, so there is something that could
    // wrongly end up in the file.
    server.enqueue("GET", "/cut", ScriptedResponse::text(200, QByteArray(100000, 'n')).cutInside(0, 5000));
    EXPECT_EQ(call("download_file", {{"url", url("/cut")}, {"path", "keep.bin"}}),
              "Error: The network connection was lost (127.0.0.1).");
    // Qt may send a GET again by itself when the connection ends before it has read the
    // answer's head; the file must come out the same either way.
    const qsizetype sent = server.requests().size();
    ASSERT_GE(sent, 1);
    const QString refused = call("download_file", {{"url", "http://127.0.0.1:1/x"}, {"path", "keep.bin"}});
    EXPECT_TRUE(refused.startsWith(u"Error: ")) << refused.toStdString();
    EXPECT_EQ(project.read("keep.bin"), "old");
    // Hidden files are listed too, so a partial download left under a name that starts with a dot
    // would be noticed.
    EXPECT_EQ(QDir(project.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.bin"});

    // A bad address, a missing path and a missing address share one answer, and none of them leads
    // to a request.
    for (const QJsonObject& arguments : {QJsonObject{{"url", "::not an address"}, {"path", "x"}},
                                         QJsonObject{{"url", url()}}, QJsonObject{{"path", "x"}}}) {
        EXPECT_EQ(call("download_file", arguments), "Error: missing url or path");
    }
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(NetworkRequestToolsTest, StoppingTheRunAbortsADownloadAndKeepsTheOldFile) {
    project.write("keep.bin", "old");
    // The response stalls, so the download cannot finish by itself and the cancelling has to end
    // it.
    server.enqueue("GET", "/slow", ScriptedResponse::text(200, "new body").stallAfter(0));
    ToolContext context;
    context.workingDirectory = project.root();
    QCoro::Task<QString> downloading =
        table.find("download_file")->execute({{"url", url("/slow")}, {"path", "keep.bin"}}, context);
    // Cancelling waits until the server has the request. Done earlier, it might stop the call
    // before any download was under way.
    ASSERT_TRUE(server.waitForRequests(1));
    // The call was given this context at its start, and cancelling through it still reaches the
    // running download.
    context.cancellation.cancel();
    EXPECT_EQ(QCoro::waitFor(std::move(downloading)), "Error: The request was cancelled (127.0.0.1).");
    EXPECT_EQ(project.read("keep.bin"), "old");
    EXPECT_EQ(QDir(project.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.bin"});
}

// Fakes that record how the probes call them: every value one argument, never an option.
TEST_F(NetworkRequestToolsTest, PingGetsTheHostAsOneArgumentAfterTheOptions) {
    FakeProgram ping("ping", "echo pong");
    // A count given as text counts as absent and leaves 3. The double dash ends the options, so a
    // host named -f stays a host, and the quotes and the $(...) arrive unchanged because no shell
    // reads them.
    const struct {
        QJsonObject arguments;
        QStringList argv;
    } cases[] = {
        {{{"host", "a'b c;$(touch x)"}}, {"-c", "3", "--", "a'b c;$(touch x)"}},
        {{{"host", "-f"}, {"count", "5"}}, {"-c", "3", "--", "-f"}},
        {{{"host", "h"}, {"count", 5}}, {"-c", "5", "--", "h"}},
    };
    for (const auto& [arguments, argv] : cases) {
        SCOPED_TRACE(argv.join(u' ').toStdString());
        EXPECT_EQ(call("ping_host", arguments), "pong\n");
        // One fake serves all rows and collects their calls, so the latest one belongs to this
        // row.
        EXPECT_EQ(ping.invocations().back().arguments, argv);
    }
    // Only when the first form fails does the second run.
    ping.setScriptBody("test \"$1\" = -n && echo second");
    EXPECT_EQ(call("ping_host", {{"host", "h"}}), "second\n");
    EXPECT_EQ(ping.invocations().back().arguments, (QStringList{"-n", "3", "--", "h"}));
    EXPECT_EQ(call("ping_host", {{"host", 1}}), "Error: missing host");
}

TEST_F(NetworkRequestToolsTest, NameLookupsTryHostThenNslookupWithTheNameAsOneArgument) {
    // This program fails at first, which makes the lookup go on to the next one.
    FakeProgram host("host", "exit 1");
    FakeProgram nslookup("nslookup", "echo \"Name: $1\"");
    EXPECT_EQ(call("resolve_dns", {{"hostname", "x'; $HOME `id`"}}), "Name: x'; $HOME `id`\n");
    ASSERT_EQ(host.invocations().size(), 1);
    EXPECT_EQ(host.invocations()[0].arguments, (QStringList{"--", "x'; $HOME `id`"}));
    EXPECT_EQ(nslookup.invocations()[0].arguments, QStringList{"x'; $HOME `id`"});

    // The first argument is the double dash, so the name is the second.
    host.setScriptBody("echo \"found $2\"");
    EXPECT_EQ(call("resolve_dns", {{"hostname", "example.org"}}), "found example.org\n");
    // The count is still 1: when host succeeds, nslookup is not started.
    EXPECT_EQ(nslookup.invocations().size(), 1);

    // nslookup gets the name with no double dash before it and would read this one as an option,
    // so a name like it is refused before either program runs.
    EXPECT_EQ(call("resolve_dns", {{"hostname", "-type=any"}}), "Error: invalid hostname");
    EXPECT_EQ(call("resolve_dns", {}), "Error: missing hostname");
    // One call that failed and one that found the name; the two refused calls added none.
    EXPECT_EQ(host.invocations().size(), 2);
}

TEST_F(NetworkRequestToolsTest, ContainerListingsIncludeStoppedOnesUnlessAskedNot) {
    // The fake prints its own arguments, so the answer itself shows how docker was called.
    FakeProgram docker("docker", "echo \"$@\"");
    // Only a real false leaves out -a; the text "no" is not a truth value and counts as absent.
    const struct {
        QJsonObject arguments;
        QString answer;
    } cases[] = {
        {{}, "ps -a\n"},
        {{{"all", true}}, "ps -a\n"},
        {{{"all", false}}, "ps\n"},
        {{{"all", "no"}}, "ps -a\n"},
    };
    for (const auto& [arguments, answer] : cases) {
        EXPECT_EQ(call("docker_ps", arguments), answer);
    }
    // A program that prints nothing still gets an answer, made from its exit code.
    docker.setScriptBody("exit 3");
    EXPECT_EQ(call("docker_ps", {}), "(no output, exit code: 3)");
}

} // namespace
} // namespace tolva
