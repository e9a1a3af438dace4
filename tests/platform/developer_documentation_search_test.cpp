/*
 * Runs AppleDocSearchService against a loopback HTTP server whose scripted reply is set before the
 * search starts. A search sends one request, maps the JSON entries to results, and turns to a
 * built-in table when the reply gives nothing usable; searchFinished then arrives through the
 * event loop. Other tests check the address rules without any request, and the last goes through
 * DeveloperDocumentationSearch, which reads the root from the settings and answers by callback.
 */
#include "platform/developer_documentation_search.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using DocType = AppleDocResult::DocType;

QByteArray resultsBody(const QJsonArray& entries) {
    return QJsonDocument(QJsonObject{{"results", entries}}).toJson(QJsonDocument::Compact);
}

class DocumentationSearchTest : public testing::Test {
protected:
    // Dereferencing is valid because plain http is accepted as a root when it points to this
    // machine.
    QUrl root() const { return *AppleDocSearchService::siteRoot(server.url().toString()); }

    // One search to its end.
    std::unique_ptr<AppleDocSearchService> searched(const QString& query,
                                                    std::chrono::milliseconds timeout = 60s) {
        auto service = std::make_unique<AppleDocSearchService>(root(), timeout);
        // The spy is attached before the search starts, so the signal cannot slip past it.
        QSignalSpy finished(service.get(), &AppleDocSearchService::searchFinished);
        service->search(query);
        EXPECT_TRUE(service->isSearching());
        // This wait is shorter than the default 60 s transfer time-out, so a reply that hangs
        // fails here unless the test passes a smaller time-out.
        EXPECT_TRUE(finished.wait(30000)) << query.toStdString();
        EXPECT_FALSE(service->isSearching());
        return service;
    }

    test::LoopbackHttpServer server;
};

TEST_F(DocumentationSearchTest, SendsTheQueryAsOneEncodedValueAndMapsTheEntries) {
    // The entries differ on purpose: the summary comes from "description" or "abstract", types are
    // matched in either case, an unlisted type becomes unknown, and a path that is missing or not
    // a string becomes empty.
    QJsonArray entries{
        QJsonObject{{"title", "View"},
                    {"path", "/documentation/swiftui/view"},
                    {"type", "Structure"},
                    {"description", "A piece of the interface."}},
        QJsonObject{{"title", "onAppear"},
                    {"path", "/documentation/x"},
                    {"type", "instance method"},
                    {"abstract", "Adds an action."}},
        QJsonObject{{"title", "Case"}, {"type", "enumeration case"}},
        QJsonObject{{"title", "Alias"}, {"type", "typealias"}, {"path", 3}},
    };
    // With the four above this makes 25 entries, more than the 20 that are kept.
    for (int i = 0; i < 21; ++i) {
        entries.append(
            QJsonObject{{"title", QStringLiteral("Extra %1").arg(i)}, {"path", "/e"}, {"type", "article"}});
    }
    server.setDefaultResponse(test::ScriptedResponse::json(200, resultsBody(entries)));

    const auto service = searched(QStringLiteral("  C++ a&x=y  "));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, AppleDocSearchService::kSearchPath);
    // The plus, ampersand and equals signs must be escaped, or "a&x=y" would split into a second
    // parameter and "+" could be read as a space. The outer spaces are sent too, not trimmed.
    EXPECT_EQ(server.requests()[0].query, QStringLiteral("query=%20%20C%2B%2B%20a%26x%3Dy%20%20"));
    EXPECT_EQ(service->lastQuery(), QStringLiteral("  C++ a&x=y  "));
    EXPECT_EQ(service->recentSearches(), QStringList{"  C++ a&x=y  "});

    const QList<AppleDocResult>& results = service->results();
    ASSERT_EQ(results.size(), 20);
    EXPECT_EQ(results[0].type, DocType::structDoc);
    EXPECT_EQ(results[0].url, root().toString() + "/documentation/swiftui/view");
    EXPECT_EQ(results[1].type, DocType::function);
    EXPECT_EQ(results[1].summary, QStringLiteral("Adds an action."));
    EXPECT_EQ(results[2].type, DocType::enumDoc);
    EXPECT_EQ(results[2].url, QString());
    EXPECT_EQ(results[3].type, DocType::unknown);
    EXPECT_EQ(results[3].path, QString());

    const QString text = service->formattedResults();
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Apple Developer Documentation Results for \"  C++ a&x=y  \":\n\n"
                                       "1. [Structure] View\n   A piece of the interface.\n   ")));
    // The text lists ten of the 20 results. Four named entries come first, so Extra 0 is number 5
    // and Extra 5 is number 10.
    EXPECT_TRUE(text.contains(u"\n10. [Article] Extra 5\n"));
    EXPECT_FALSE(text.contains(u"\n11. "));
}

TEST_F(DocumentationSearchTest, AResultAddressNeverLeavesTheSite) {
    // The root keeps scheme and host but drops the path it was given.
    const QUrl site = *AppleDocSearchService::siteRoot(QStringLiteral("https://docs.example.test/some/path"));
    EXPECT_EQ(site.toString(), QStringLiteral("https://docs.example.test"));
    // An empty address means the path was refused. Simply joined to the root, "@evil.test/x" would
    // turn the real host into a user name, "evil.test/x" would lengthen the host name, ":8080/x"
    // would change the port, and "//evil.test/x" names another host when resolved as a relative
    // link.
    const struct {
        const char* path;
        const char* address;
    } cases[] = {
        {"/documentation/swiftui", "https://docs.example.test/documentation/swiftui"},
        {"/a?b=c#d", "https://docs.example.test/a?b=c#d"},
        {"@evil.test/x", ""},
        {"//evil.test/x", ""},
        {"/\\evil.test/x", ""},
        {"evil.test/x", ""},
        {":8080/x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppleDocSearchService::resultAddress(site, QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.address))
            << c.path;
    }
    // Only https, or http to this machine, can be the root.
    for (const char* refused : {"http://docs.example.test", "ftp://docs.example.test",
                                "https://user@docs.example.test", "docs.example.test", ""}) {
        // A user name is refused even with https, and so is an address without a scheme.
        EXPECT_EQ(AppleDocSearchService::siteRoot(QString::fromUtf8(refused)), std::nullopt) << refused;
    }
    EXPECT_TRUE(AppleDocSearchService::siteRoot(QStringLiteral("http://127.0.0.1:8080")));
}

TEST_F(DocumentationSearchTest, AnythingUnusableEndsInTheBuiltInTable) {
    // Each reply is unusable for its own reason: an empty list, entries that are not objects, no
    // "results" key, a body that is not JSON, an error status, and a body too large. In the last
    // one the padding alone fills the cap and the JSON around it goes past it.
    const test::ScriptedResponse unusable[] = {
        test::ScriptedResponse::json(200, R"({"results": []})"),
        test::ScriptedResponse::json(200, R"({"results": [1, 2]})"),
        test::ScriptedResponse::json(200, R"({"items": []})"),
        test::ScriptedResponse::text(200, "<html>"),
        test::ScriptedResponse::json(500, R"({"error": "down"})"),
        // Over the body cap.
        test::ScriptedResponse::json(200, "{\"results\": [], \"x\": \"" +
                                              QByteArray(AppleDocSearchService::kMaxBodyBytes, 'x') + "\"}"),
    };
    for (const test::ScriptedResponse& response : unusable) {
        server.setDefaultResponse(response);
        const auto service = searched(QStringLiteral("data"));
        QStringList titles;
        for (const AppleDocResult& result : service->results()) {
            titles.append(result.title);
            EXPECT_EQ(result.type, DocType::framework);
        }
        // "Foundation" does not contain "data", so the table cannot be matched by title alone.
        EXPECT_EQ(titles, (QStringList{"Foundation", "SwiftData", "CoreData"}));
        // Falling back is not reported as an error as long as the table has a match.
        EXPECT_EQ(service->errorMessage(), std::nullopt);
    }
}

TEST_F(DocumentationSearchTest, AStalledServerEndsInTheFallbackAtTheTransferTimeOut) {
    // The reply does not complete, so the 300 ms time-out has to end the search, well inside the
    // 30 s that searched() waits.
    server.setDefaultResponse(test::ScriptedResponse::json(200, R"({"results": []})").stallAfter(0));
    const auto service = searched(QStringLiteral("swift"), 300ms);
    ASSERT_FALSE(service->results().isEmpty());
    EXPECT_TRUE(service->formattedResults().contains(u"1. [Framework] SwiftUI\n"));
}

TEST_F(DocumentationSearchTest, FindingNothingIsReportedAndBlankQueriesAreIgnored) {
    server.setDefaultResponse(test::ScriptedResponse::json(200, R"({"results": []})"));
    const auto service = searched(QStringLiteral("zzqx"));
    EXPECT_TRUE(service->results().isEmpty());
    // The error is set here because neither the server nor the built-in table has anything for
    // this query.
    EXPECT_EQ(service->errorMessage(), QStringLiteral("No results for \"zzqx\""));
    EXPECT_EQ(service->formattedResults(), QStringLiteral("No documentation results found."));

    // A query of white space starts nothing: the service is idle right after the call, the recent
    // list is unchanged and the server still counts one request.
    service->search(QStringLiteral(" \t "));
    EXPECT_FALSE(service->isSearching());
    EXPECT_EQ(service->recentSearches(), QStringList{"zzqx"});
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(DocumentationSearchTest, RecentSearchesKeepTenNewestFirstWithoutMovingARepeat) {
    server.setDefaultResponse(test::ScriptedResponse::json(200, R"({"results": []})"));
    AppleDocSearchService service(root());
    // The searches follow one another without waiting for replies, so a query has to be recorded
    // when search is called, not when it finishes.
    for (int i = 1; i <= 11; ++i) {
        service.search(QStringLiteral("q%1").arg(i));
    }
    service.search(QStringLiteral("q5"));
    // The eleventh query pushes out q1. Repeating q5 leaves it in seventh place instead of moving
    // it to the front.
    QStringList expected;
    for (int i = 11; i >= 2; --i) {
        expected.append(QStringLiteral("q%1").arg(i));
    }
    EXPECT_EQ(service.recentSearches(), expected);
}

TEST_F(DocumentationSearchTest, TheToolSearchReadsTheRootFromTheSettings) {
    server.setDefaultResponse(test::ScriptedResponse::json(200, R"({"results": []})"));
    test::TemporaryHome home;
    UserDefaults defaults(home.file(QStringLiteral("defaults.json")));
    defaults.set(AppleDocSearchService::kRootKey, server.url().toString());
    DeveloperDocumentationSearch search(defaults);
    std::optional<QString> answer;
    search.search(QStringLiteral("map"), [&answer](QString text) { answer = text; });
    // A request reaching this server shows that the root came from the settings, since the default
    // root would lead elsewhere.
    ASSERT_TRUE(server.waitForRequests(1));
    // The callback runs from the event loop, so events are processed by hand until it has filled
    // in the answer.
    while (!answer) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_TRUE(answer->startsWith(
        QStringLiteral("Apple Developer Documentation Results for \"map\":\n\n1. [Framework] MapKit")));

    // An unusable setting falls back to the default site, never to plain http elsewhere.
    defaults.set(AppleDocSearchService::kRootKey, QStringLiteral("http://docs.example.test"));
    EXPECT_EQ(AppleDocSearchService::rootFromSettings(defaults), QUrl(AppleDocSearchService::kDefaultRoot));
}

} // namespace
} // namespace tolva
