// The documentation search panel over its own service and a loopback site: its
// four content states, the clear button, topics and recent searches, which
// addresses a clicked result may open, and the newest of overlapping searches
// winning; with a screenshot of each state.

#include "panel_screenshot.h"
#include "support/event_wait.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/documentation_search_panel.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::waitUntil;
using State = AppleDocSearchPanel::ContentState;

// Builds the reply body the tests feed the panel: one object whose "results" key holds the given
// entries. It is sent as real JSON over the loopback server, so the service's own parsing runs in
// the tests too.
QByteArray resultsBody(const QJsonArray& entries) {
    return QJsonDocument(QJsonObject{{"results", entries}}).toJson(QJsonDocument::Compact);
}

// The second entry has no "description" on purpose: one reply then covers a row with a summary
// label and a row with the title line alone.
const QByteArray kTwoResults = resultsBody({
    QJsonObject{
        {"title", "View"},
        {"path", "/documentation/swiftui/view"},
        {"type", "struct"},
        {"description", "A type that represents part of your app's user interface and provides modifiers."}},
    QJsonObject{{"title", "onAppear(perform:)"},
                {"path", "/documentation/swiftui/view/onappear"},
                {"type", "method"}},
});

// Sends a press and release at the widget's centre. The widget must be laid out by then, because
// the point comes from its current rect.
void click(QWidget& widget) {
    QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rect().center());
}

class DocumentationPanelTest : public ::testing::Test {
protected:
    // The members are already built when this body runs; the default reply is set before a test
    // can start a search. Waiting for the window to be exposed gives the rows and buttons real
    // positions for the later clicks and screenshots. EXPECT stands here because the ASSERT macros
    // return from the function, which a constructor does not allow.
    DocumentationPanelTest() {
        server.setDefaultResponse(test::ScriptedResponse::json(200, kTwoResults));
        panel->resize(340, 520);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }

    // The dereference relies on siteRoot accepting the loopback server's address.
    QUrl root() const { return *AppleDocSearchService::siteRoot(server.url().toString()); }
    // Also true when no search has been started, so a test waits on it only after the key press or
    // click that starts one.
    bool finished() const { return !panel->service().isSearching(); }
    QStringList rowTitles() const {
        QStringList titles;
        for (DocResultRow* row : panel->rows()) {
            titles.append(row->result().title);
        }
        return titles;
    }
    QStringList recentTexts() const {
        QStringList texts;
        for (QAbstractButton* button : panel->recentButtons()) {
            texts.append(button->text());
        }
        return texts;
    }
    // Reads the "query" parameter of the recorded requests, with percent escapes decoded, so tests
    // can compare what reached the server with what was typed.
    QStringList queriesSent() const {
        QStringList queries;
        for (const test::RecordedRequest& request : server.requests()) {
            queries.append(QUrlQuery(request.query).queryItemValue(u"query"_qs, QUrl::FullyDecoded));
        }
        return queries;
    }

    // The order of these members matters. The panel comes last because its initialiser uses the
    // theme, the server (through root()) and the list its callback writes to; being destroyed
    // first, it cannot call back into a list that is already gone.
    test::LoopbackHttpServer server;
    ThemeManager theme;
    QList<QUrl> opened;
    std::unique_ptr<AppleDocSearchPanel> panel =
        std::make_unique<AppleDocSearchPanel>(theme, root(), [this](const QUrl& url) { opened.append(url); });
};

TEST_F(DocumentationPanelTest, AFreshPanelWelcomesAndOnlyReturnSearches) {
    EXPECT_EQ(panel->contentState(), State::welcome);
    EXPECT_TRUE(panel->clearButton().isHidden());
    EXPECT_TRUE(panel->progress().isHidden());
    QStringList topics;
    for (QAbstractButton* button : panel->topicButtons()) {
        topics.append(button->text());
    }
    // The order counts as well as the names: a later test clicks topics by index, where 1 is UIKit
    // and 3 is Combine.
    EXPECT_EQ(topics,
              (QStringList{u"SwiftUI"_qs, u"UIKit"_qs, u"Foundation"_qs, u"Combine"_qs, u"SwiftData"_qs}));
    const auto* hint = panel->findChild<QLabel*>(u"WelcomeHint"_qs);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), u"Search Apple developer documentation\nfor APIs, guides, and sample code"_qs);
    test::savePanelScreenshot(*panel, u"docs_panel_empty"_qs);

    // Typing shows the clear button and searches nothing; blanks on Return change nothing.
    QTest::keyClicks(&panel->searchField(), u"   "_qs);
    EXPECT_FALSE(panel->clearButton().isHidden());
    QTest::keyClick(&panel->searchField(), Qt::Key_Return);
    EXPECT_FALSE(panel->service().isSearching());
    EXPECT_TRUE(panel->service().recentSearches().isEmpty());
    EXPECT_EQ(panel->contentState(), State::welcome);
    // The server's own record confirms that neither the typing nor the Return sent anything.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DocumentationPanelTest, ASearchShowsProgressThenItsResultsAndClearingFallsBackToTheRecentSearches) {
    // The stalled reply holds the search open until the test releases it, so the running state can
    // be checked without racing the answer.
    server.enqueue(u"GET"_qs, AppleDocSearchService::kSearchPath,
                   test::ScriptedResponse::json(200, kTwoResults).stallAfter(0));
    QTest::keyClicks(&panel->searchField(), u"swiftui"_qs);
    QTest::keyClick(&panel->searchField(), Qt::Key_Return);
    // While it runs: the indicator, and an empty list as nothing was found before.
    EXPECT_FALSE(panel->progress().isHidden());
    EXPECT_EQ(panel->contentState(), State::resultList);
    EXPECT_TRUE(panel->rows().isEmpty());
    // The release comes after the server reports the stall, which proves that the request has
    // arrived and is the one being held.
    ASSERT_TRUE(server.waitForStalls(1));
    server.releaseStalls();
    ASSERT_TRUE(waitUntil([&] { return finished(); }));

    EXPECT_TRUE(panel->progress().isHidden());
    // Seven typed letters and one Return make a single request: searching does not start per
    // keystroke.
    EXPECT_EQ(queriesSent(), QStringList{u"swiftui"_qs});
    EXPECT_EQ(rowTitles(), (QStringList{u"View"_qs, u"onAppear(perform:)"_qs}));
    const QList<DocResultRow*> rows = panel->rows();
    ASSERT_NE(rows[0]->summaryLabel(), nullptr);
    EXPECT_EQ(rows[1]->summaryLabel(), nullptr) << "no summary, the title line only";
    test::savePanelScreenshot(*panel, u"docs_panel_filled"_qs);

    // The pointer over a row shows the open mark; a click opens the page on the site.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(rows[0], &enter);
    EXPECT_TRUE(rows[0]->isOpenMarkShown());
    EXPECT_FALSE(rows[1]->isOpenMarkShown());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(rows[0], &leave);
    EXPECT_FALSE(rows[0]->isOpenMarkShown());
    click(*rows[0]);
    // The opened address is the site root followed by the entry's "path", so here it points back
    // at the loopback server.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(root().toString() + u"/documentation/swiftui/view"_qs)});

    click(panel->clearButton());
    EXPECT_EQ(panel->searchField().text(), QString());
    EXPECT_TRUE(panel->clearButton().isHidden());
    EXPECT_TRUE(panel->service().results().isEmpty());
    // Clearing drops the results, and since a search has been recorded the panel falls back to the
    // recent ones rather than to the welcome state.
    EXPECT_EQ(panel->contentState(), State::recentSearches);
    EXPECT_EQ(recentTexts(), QStringList{u"swiftui"_qs});
}

TEST_F(DocumentationPanelTest, ASearchWithoutResultsShowsTheMessageEvenAfterClearing) {
    // Replaces the two-entry default set by the fixture with a valid reply that holds no entries.
    server.setDefaultResponse(test::ScriptedResponse::json(200, R"({"results": []})"));
    QTest::keyClicks(&panel->searchField(), u"zzqx"_qs);
    QTest::keyClick(&panel->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_EQ(panel->contentState(), State::noResults);
    EXPECT_EQ(panel->noResultsText().text(), u"No results for \"zzqx\""_qs);
    // A search that finds nothing is still remembered as a recent one.
    EXPECT_EQ(panel->service().recentSearches(), QStringList{u"zzqx"_qs});
    test::savePanelScreenshot(*panel, u"docs_panel_error"_qs);

    click(panel->clearButton());
    EXPECT_EQ(panel->searchField().text(), QString());
    // Unlike the search with results in the test above, clearing the field here leaves the message
    // up, although there is a recent search that could be shown.
    EXPECT_EQ(panel->contentState(), State::noResults);
}

TEST_F(DocumentationPanelTest, TopicsAndRecentSearchesFillTheFieldAndSearchWithoutReordering) {
    // A failed ASSERT inside this lambda leaves the lambda, not the test, so the following clicks
    // still run and report their own failures.
    const auto clickAndWait = [&](QAbstractButton& button) {
        click(button);
        ASSERT_TRUE(waitUntil([&] { return finished(); }));
    };
    clickAndWait(*panel->topicButtons()[3]);
    EXPECT_EQ(panel->searchField().text(), u"Combine"_qs);
    clickAndWait(*panel->topicButtons()[1]);
    clickAndWait(*panel->topicButtons()[3]);
    // Clicks on Combine, UIKit and Combine leave UIKit first: a new term goes to the front, while
    // a repeated one is neither moved nor added twice.
    EXPECT_EQ(panel->service().recentSearches(), (QStringList{u"UIKit"_qs, u"Combine"_qs}));

    click(panel->clearButton());
    ASSERT_EQ(recentTexts(), (QStringList{u"UIKit"_qs, u"Combine"_qs}));
    // Index 1 is Combine, the entry that is not in front, so a reordering on click would show in
    // the next checks.
    clickAndWait(*panel->recentButtons()[1]);
    EXPECT_EQ(panel->searchField().text(), u"Combine"_qs);
    EXPECT_EQ(panel->service().recentSearches(), (QStringList{u"UIKit"_qs, u"Combine"_qs}));
    // Four clicks give four requests: repeating a term sends it again even though the recent list
    // does not change.
    EXPECT_EQ(queriesSent(), (QStringList{u"Combine"_qs, u"UIKit"_qs, u"Combine"_qs, u"Combine"_qs}));
    EXPECT_EQ(rowTitles().size(), 2);
}

TEST_F(DocumentationPanelTest, AClickedResultOpensOnlyAWebPageOnTheSitesHost) {
    const QString host = root().host();
    // The rows vary one part of the address at a time. The first has https and no port, yet opens,
    // because the host is what has to match. In the row with "@example.com" the site's host is
    // merely the user part and the real host is example.com, so it is refused. Other schemes are
    // refused even with the right host, as are a bare path and an empty address.
    const struct {
        QString url;
        bool opens;
    } cases[] = {
        {u"https://"_qs + host + u"/documentation/swiftui"_qs, true},
        {root().toString() + u"/documentation/uikit"_qs, true},
        {u"HTTP://"_qs + host.toUpper() + u"/documentation/x"_qs, true},
        {u"https://example.com/documentation/swiftui"_qs, false},
        {u"https://"_qs + host + u"@example.com/documentation/swiftui"_qs, false},
        {u"file:///etc/passwd"_qs, false},
        {u"file://"_qs + host + u"/etc/passwd"_qs, false},
        {u"javascript:alert(document.cookie)"_qs, false},
        {u"ftp://"_qs + host + u"/pub"_qs, false},
        {u"/documentation/swiftui"_qs, false},
        {QString(), false},
    };
    for (const auto& [url, opens] : cases) {
        SCOPED_TRACE(url.toStdString());
        // Emptied for each row, so that a click is judged by what it opened itself.
        opened.clear();
        AppleDocResult result{
            QUuid::createUuid(), u"Result"_qs, u"/x"_qs, AppleDocResult::DocType::article, {}, url};
        // The result is put into the service directly, past the network and the parsing, so the
        // address reaches the panel exactly as the table spells it.
        panel->service().setResults({result});
        panel->submit(); // a blank field searches nothing; the panel shows what the service holds
        ASSERT_EQ(panel->rows().size(), 1);
        click(*panel->rows()[0]);
        // Compares the whole list: an allowed address opens once, a refused one leaves it empty.
        EXPECT_EQ(opened, opens ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
    }
}

TEST_F(DocumentationPanelTest, AnOlderSearchThatEndsLastDoesNotReplaceTheNewerResults) {
    const QByteArray older =
        resultsBody({QJsonObject{{"title", "Old"}, {"path", "/old"}, {"type", "article"}}});
    // Replies depend on the query, so the older search hangs while the newer one is answered at
    // once.
    server.setHandler([&](const test::RecordedRequest& request) {
        if (request.query.contains(u"older"_qs)) {
            return test::ScriptedResponse::json(200, older).stallAfter(0);
        }
        return test::ScriptedResponse::json(200, kTwoResults);
    });
    // Counts replies as the service's network manager finishes them. Qt emits this signal for
    // aborted replies as well, so the count reaches two whether the older search is cancelled or
    // answered late.
    QSignalSpy answered(panel->service().findChild<QNetworkAccessManager*>(),
                        &QNetworkAccessManager::finished);
    panel->searchFor(u"older"_qs);
    // The older request must be at the server before the newer search begins; otherwise the order
    // of the two would be left to chance.
    ASSERT_TRUE(server.waitForStalls(1));
    panel->searchFor(u"newer"_qs);
    // This wait ends while the older reply is still held back, so isSearching() follows the newest
    // search.
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_EQ(rowTitles(), (QStringList{u"View"_qs, u"onAppear(perform:)"_qs}));

    server.releaseStalls();
    // Without waiting for the second reply to end, the next check could pass simply because the
    // late answer had not come in yet.
    ASSERT_TRUE(waitUntil([&] { return answered.count() == 2; }));
    EXPECT_EQ(rowTitles(), (QStringList{u"View"_qs, u"onAppear(perform:)"_qs}));
    EXPECT_EQ(panel->searchField().text(), u"newer"_qs);
}

} // namespace
} // namespace tolva
