/*
 * Checks scanPublishedDiagnostics against a full JSON parse of the same bodies and against fixed
 * values. parsedWhole gives the reference verdict and content by way of QJsonDocument and
 * publishedDiagnosticsFrom, and the first test compares both readers for each case that is not
 * otherMessage. The second test pins the converted fields themselves, so an error shared by both
 * readers would still show.
 */
#include "devservices/lsp_published_diagnostics.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using Scan = PublishedDiagnosticsScan;

// What the whole parse makes of a body, as the client read messages before.
Scan parsedWhole(const QByteArray& body, PublishedDiagnostics& published) {
    // Text that is no JSON gives a null document and so an empty object; its method reads as empty
    // and the body counts as otherMessage.
    const QJsonObject message = QJsonDocument::fromJson(body).object();
    const QJsonValue id = message.value(u"id"_s);
    if (message.value(u"method"_s).toString() != u"textDocument/publishDiagnostics"_s ||
        !(id.isUndefined() || id.isNull())) {
        return Scan::otherMessage;
    }
    auto read = publishedDiagnosticsFrom(message.value(u"params"_s).toObject());
    if (!read) {
        return Scan::unusable;
    }
    published = std::move(*read);
    return Scan::published;
}

// The two readers build their diagnostics separately, so the ids are blanked before comparing; the
// list is taken by value and the caller's keeps its ids.
QList<LSPDiagnostic> withoutIds(QList<LSPDiagnostic> diagnostics) {
    for (LSPDiagnostic& diagnostic : diagnostics) {
        diagnostic.id = QUuid();
    }
    return diagnostics;
}

TEST(PublishedDiagnosticsScanTest, ReadsWhatTheWholeParseReadsWithoutBuildingTheRest) {
    const QByteArray method = R"("method":"textDocument/publishDiagnostics")";
    // The escapes in the next text stand in a raw string, so they reach the reader as JSON escapes
    // it has to decode.
    const QByteArray one =
        R"({"range":{"start":{"line":3,"character":4},"end":{"line":3,"character":9}},"severity":2,"source":"clang","message":"unused \"x\" \u00e9\n"})";
    struct Case {
        const char* name;
        QByteArray body;
        Scan verdict;
        qsizetype count;
    };
    // Of the five diagnostics in the case with unusable starts, four go: a fractional line, a
    // character of 2147483647, which plus one no longer fits a 32-bit int, a range that is an
    // array, and a message that is a number.
    const Case cases[] = {
        {"method first, large data beside",
         "{\"jsonrpc\":\"2.0\"," + method + R"(,"params":{"uri":"file:///w/a%20b.cpp","diagnostics":[)" +
             one + R"(],"data":{"blob":")" + QByteArray(100000, 'p') + R"(","n":[1,2,{"x":"]}"}]}}})",
         Scan::published, 1},
        {"parameters before the method",
         R"({"params":{"diagnostics":[)" + one + R"(],"version":2,"uri":"file:///x.cpp"},)" + method + "}",
         Scan::published, 1},
        {"a null id is still a notification",
         "{" + method + R"(,"id":null,"params":{"uri":"file:///x","diagnostics":[]}})", Scan::published, 0},
        {"the last of a repeated member counts",
         "{" + method +
             R"(,"params":{"uri":"file:///x","diagnostics":[{"range":{"start":{"line":1,"character":1}},"message":"a","message":"b","severity":9}]}})",
         Scan::published, 1},
        {"unusable starts and messages drop the one diagnostic",
         "{" + method +
             R"(,"params":{"uri":"file:///x","diagnostics":[{"range":{"start":{"line":1.5,"character":1}},"message":"a"},{"range":{"start":{"line":1,"character":2147483647}},"message":"a"},{"range":[],"message":"a"},{"range":{"start":{"line":0,"character":0}},"message":7},)" +
             one + "]}}",
         Scan::published, 1},
        {"an element that is no object drops the notification",
         "{" + method + R"(,"params":{"uri":"file:///x","diagnostics":[)" + one + ",3]}}", Scan::unusable, 0},
        {"no address", "{" + method + R"(,"params":{"diagnostics":[]}})", Scan::unusable, 0},
        {"a server request", "{" + method + R"(,"id":4,"params":{"uri":"file:///x","diagnostics":[]}})",
         Scan::otherMessage, 0},
        {"a response", R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{}}})", Scan::otherMessage, 0},
        {"not JSON", "{" + method + R"(,"params":{"uri":"file:///x","diagnostics":[)", Scan::otherMessage, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PublishedDiagnostics scanned;
        EXPECT_EQ(scanPublishedDiagnostics(c.body, scanned), c.verdict);
        EXPECT_EQ(scanned.diagnostics.size(), c.count);
        // Other messages are checked against the table only. For unusable ones whole stays as
        // constructed, so the comparison also demands that the scan leaves file, version and
        // diagnostics at their defaults.
        if (c.verdict != Scan::otherMessage) {
            PublishedDiagnostics whole;
            EXPECT_EQ(parsedWhole(c.body, whole), c.verdict);
            EXPECT_EQ(scanned.file, whole.file);
            EXPECT_EQ(scanned.version, whole.version);
            EXPECT_EQ(withoutIds(scanned.diagnostics), withoutIds(whole.diagnostics));
        }
    }
}

TEST(PublishedDiagnosticsScanTest, GivesTheFieldsTheClientKeeps) {
    PublishedDiagnostics scanned;
    ASSERT_EQ(
        scanPublishedDiagnostics(
            R"({"method":"textDocument/publishDiagnostics","params":{"uri":"file:///w/a%20b.cpp","version":7,"diagnostics":[{"range":{"start":{"line":3,"character":4}},"message":"say \"hi\" \u00e9\ud83d\ude00","severity":9},{"range":{"start":{"line":0,"character":0}},"message":"m","severity":2,"source":"clang"}]}})",
            scanned),
        Scan::published);
    EXPECT_EQ(scanned.file, u"/w/a b.cpp"_s);
    EXPECT_EQ(scanned.version, 7);
    // Ends the test on a wrong count, as both elements are indexed below.
    ASSERT_EQ(scanned.diagnostics.size(), 2);
    const LSPDiagnostic& first = scanned.diagnostics[0];
    EXPECT_EQ(first.file, u"/w/a b.cpp"_s);
    EXPECT_EQ(first.line, 4);
    EXPECT_EQ(first.column, 5);
    EXPECT_EQ(first.message, u"say \"hi\" \u00e9\U0001F600"_s);
    EXPECT_EQ(first.severity, LSPDiagnostic::DiagnosticSeverity::error)
        << "unknown severities read as errors";
    EXPECT_EQ(first.source, u"sourcekit"_s);
    EXPECT_EQ(scanned.diagnostics[1].severity, LSPDiagnostic::DiagnosticSeverity::warning);
    EXPECT_EQ(scanned.diagnostics[1].source, u"clang"_s);
}

} // namespace
} // namespace tolva
