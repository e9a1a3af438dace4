/*
 * Runs the search, page-reading and JSON-fetching executors against a loopback HTTP server and
 * compares their answers, mostly as exact text. A test scripts the response first, then executes
 * the tool through run, and only then looks at lastRequest, which describes the latest call.
 * Failed transfers are provoked with port 1 on the loopback address instead of a scripted
 * response. Since the expected strings spell out spacing, counts and cut marks, a change to an
 * answer's wording has to be made here too.
 */
#include "support/event_wait.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "tools/exec/web_tools.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::LoopbackHttpServer;
using test::ScriptedResponse;

// waitFor spins a nested event loop until the coroutine finishes, so the tests can read as plain
// synchronous code.
QString run(ToolExecutor& executor, const QJsonObject& arguments) {
    return QCoro::waitFor(executor.execute(arguments, ToolContext{}));
}

// The page is set as the default response, so it is served whatever path the executor asks for;
// the path itself is checked afterwards through lastRequest.
QString searchWith(LoopbackHttpServer& server, const QString& query, const QByteArray& page) {
    server.setDefaultResponse(ScriptedResponse::text(200, page, "text/html"));
    WebSearchExecutor search(server.url(QString()));
    return run(search, {{"query", query}});
}

QByteArray resultLink(const QByteArray& href, const QByteArray& title) {
    return "<a rel=\"nofollow\" class=\"result__a\" href=\"" + href + "\">" + title + "</a>\n";
}

QByteArray snippet(const QByteArray& markup) {
    return "<a class=\"result__snippet\" href=\"x\">" + markup + "</span>\n";
}

TEST(WebSearch, AResultsPageGivesNumberedResultsWithDecodedAddressesAndSnippetsPairedByPosition) {
    LoopbackHttpServer server;
    // Three links match but there are two snippets, so the last result must come out without a
    // snippet line.
    const QByteArray page =
        resultLink("//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.com%2Fa%3Fx%3D1%26y%3D2&amp;rut=abc",
                   " First &amp; best ") +
        snippet("  Foo <b>Bar</b>\n") +
        // Markup inside the link text: this link does not match, so the next
        // takes its snippet.
        resultLink("/skipped", "<b>bold</b>") + snippet("second snippet") +
        resultLink("relative/path", "Third") + resultLink("%zz uddg=%ZZ", "Bad escape");
    // Titles are trimmed but keep their entities. The first address is the uddg value decoded up
    // to its ampersand, so it ends at x=1; an escape that cannot be decoded leaves the address as
    // it was.
    EXPECT_EQ(searchWith(server, "C++ a&b", page),
              "Search results for: C++ a&b\n\n"
              "1. First &amp; best\n   Foo Bar\n   URL: https://example.com/a?x=1\n\n"
              "2. Third\n   second snippet\n   URL: relative/path\n\n"
              "3. Bad escape\n   URL: %zz uddg=%ZZ\n\n");
    const auto request = server.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, "/html/");
    // An unescaped plus could be read as a space and an unescaped ampersand would start another
    // parameter, so both must arrive percent-encoded.
    EXPECT_EQ(request->query, "q=C%2B%2B%20a%26b");
    EXPECT_TRUE(request->header("User-Agent").endsWith("Chrome/120.0.0.0 Safari/537.36"));
}

TEST(WebSearch, OnlyTheFirstEightLinksCountAndTitlelessOnesAreDropped) {
    LoopbackHttpServer server;
    QByteArray page;
    // Eight blank titles use up the whole allowance. The ninth link has a real title but is not
    // reached, which shows that the limit is applied before blank titles are dropped.
    for (int i = 0; i < 8; ++i) {
        page += resultLink("https://a/" + QByteArray::number(i), "   ");
    }
    page += resultLink("https://late", "Late title");
    EXPECT_EQ(
        searchWith(server, "x y", page),
        "Web search for 'x y' returned no results. Try a different query or use read_url with a specific "
        "documentation URL.");
    EXPECT_EQ(server.lastRequest()->query, "q=x%20y");
}

TEST(WebSearch, ArgumentsAndTransferFailures) {
    WebSearchExecutor search(QUrl("http://127.0.0.1:1"));
    EXPECT_EQ(run(search, {{"query", 5}}), "Error: missing query");
    const QString failed = run(search, {{"query", "q"}});
    EXPECT_TRUE(failed.startsWith("Web search failed: ")) << failed.toStdString();
    EXPECT_TRUE(failed.endsWith(". Try using read_url with a direct documentation URL instead."))
        << failed.toStdString();
    // An unusable base address has its own answer, distinct from the transfer failure above.
    WebSearchExecutor unusable(QUrl("file:///tmp"));
    EXPECT_EQ(run(unusable, {{"query", "q"}}), "Error: could not form search URL");
}

TEST(ReadURL, PagesAreCleanedCountedAndCutAtTwelveThousandCharacters) {
    LoopbackHttpServer server;
    ReadURLExecutor read;
    const QString url = server.url("/page").toString();
    // Queues one response per call, so each expectation below reads its own body from the same
    // address.
    const auto page = [&](const QByteArray& body, int status = 200) {
        server.enqueue("GET", "/page", ScriptedResponse::text(status, body, "text/html"));
        return run(read, {{"url", url}});
    };
    // Lowercase script and style elements go with their contents, while the uppercase one loses
    // just its tags. Tags separate words and runs of whitespace shrink to one space. The count is
    // 6 + 1 + 7 + 1 + 1 = 16 characters, with the two-byte é counted once.
    EXPECT_EQ(page("<html><script>var x;</script><style>p{}</style><SCRIPT>kept()</SCRIPT>"
                   "<p>A&amp;B</p>\n\n  <i>é</i></html>"),
              "Content from " + url + " (16 chars):\n\nkept() A&amp;B é");
    EXPECT_EQ(page(QByteArray(12000, 'x')),
              "Content from " + url + " (12000 chars):\n\n" + QString(12000, 'x'));
    // One character past the limit: the header still reports the full 12001, while the body stops
    // at 12000.
    EXPECT_EQ(page(QByteArray(12001, 'x')), "Content from " + url + " (12001 chars, truncated):\n\n" +
                                                QString(12000, 'x') + "\n\n[Truncated at 12000 characters]");
    // The bytes are not valid UTF-8, so a placeholder replaces them; 28 is the length of that
    // placeholder, not of the body.
    EXPECT_EQ(page(QByteArray(2048, '\xff')),
              "Content from " + url + " (28 chars):\n\n(binary content, 2048 bytes)");
    EXPECT_EQ(page("missing", 404), "HTTP 404 for " + url);
    // Even another success status is answered with the status alone, without the body.
    EXPECT_EQ(page("made", 201), "HTTP 201 for " + url);
    EXPECT_EQ(server.lastRequest()->header("User-Agent"),
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36");
}

TEST(ReadURL, OnlyWebAddressesAreFetched) {
    ReadURLExecutor read;
    for (const QJsonValue& url : {QJsonValue(3), QJsonValue("not a url"), QJsonValue("file:///etc/passwd"),
                                  QJsonValue("data:text/plain,secret"), QJsonValue("qrc:/x")}) {
        EXPECT_EQ(run(read, {{"url", url}}), "Error: invalid URL") << url.toString().toStdString();
    }
    EXPECT_TRUE(run(read, {{"url", "http://127.0.0.1:1/"}}).startsWith("Error fetching URL: "));
}

TEST(FetchJson, TheDocumentIsWrittenInTheReadableFormWithSortedKeysAndCut) {
    LoopbackHttpServer server;
    FetchJsonExecutor fetch;
    const QString url = server.url("/doc").toString();
    const auto fetched = [&](const QByteArray& body, int status = 200) {
        server.enqueue("GET", "/doc", ScriptedResponse::json(status, body));
        return run(fetch, {{"url", url}});
    };
    const QByteArray document = R"({"10":"https://x/y","2":[1,2.5,{}],"1":{"b":null,"A":true}})";
    // Sent with status 500 on purpose: the body is still formatted. Keys come out as 1, 2, 10,
    // where plain text order would put 10 before 2.
    const QString golden = fetched(document, 500);
    EXPECT_EQ(golden,
              "{\n  \"1\" : {\n    \"A\" : true,\n    \"b\" : null\n  },\n  \"2\" : [\n    1,\n    2.5,\n"
              "    {\n\n    }\n  ],\n  \"10\" : \"https:\\/\\/x\\/y\"\n}");
    EXPECT_EQ(server.lastRequest()->header("Accept"), "application/json");
    // python3 reads it back as the same document.
    QProcess python;
    python.start("python3",
                 {"-c", "import json,sys; print(json.dumps(json.load(sys.stdin), sort_keys=True))"});
    python.write(golden.toUtf8());
    // json.load reads to the end of its input, so python would wait until the time bound if the
    // channel stayed open.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(test::hangBoundMs()));
    EXPECT_EQ(QJsonDocument::fromJson(python.readAllStandardOutput()), QJsonDocument::fromJson(document));

    // A bare number is refused just like the cut-off object on the next line.
    EXPECT_EQ(fetched("42"), "Response is not valid JSON");
    EXPECT_EQ(fetched("{\"a\":"), "Response is not valid JSON");
    // ["xxx..."] is 2 + 2 + 4 characters of frame around the string.
    const QByteArray fits = "[\"" + QByteArray(15000 - 8, 'x') + "\"]";
    // 14992 letters plus the 8 framing characters make exactly 15000, which is still returned
    // whole.
    EXPECT_EQ(fetched(fits).size(), 15000);
    EXPECT_FALSE(fetched(fits).endsWith("[Truncated]"));
    const QByteArray over = "[\"" + QByteArray(15000 - 7, 'x') + "\"]";
    const QString cut = fetched(over);
    EXPECT_TRUE(cut.endsWith("\n\n[Truncated]"));
    // The 15001-character text is cut to 15000, then two newlines and the 11-character mark add
    // 13.
    EXPECT_EQ(cut.size(), 15000 + 13);
    EXPECT_EQ(run(fetch, {{"url", "file:///etc/hosts"}}), "Error: invalid URL");
    EXPECT_TRUE(run(fetch, {{"url", "http://127.0.0.1:1/"}}).startsWith("Error: "));
}

} // namespace
} // namespace tolva
