// The terminal and Xcode panels as the window's panel switch makes them: the
// terminal's sessions live with the content view, not with the panel.

#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/loopback_http_server.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/documentation_search_panel.h"
#include "ui/panels/git_panel.h"
#include "ui/panels/inline_terminal_view.h"
#include "ui/panels/package_dashboard.h"
#include "ui/panels/preview_panel.h"
#include "ui/panels/test_explorer.h"
#include "ui/panels/xcode_project_view.h"
#include "ui/shell/content_view.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/panel_layout_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::waitUntil;

class ContentViewPanelsTest : public testing::Test {
protected:
    // Runs once all members below are built, so the view already exists when the working directory
    // is set and the panel opened.
    ContentViewPanelsTest() {
        // The folder is created before it becomes the working directory, because harness.home.file
        // is used here only for its path.
        QDir().mkpath(project);
        viewModel.setWorkingDirectory(project);
        view->resize(1200, 700);
        view->show();
        state.setRightPanelCollapsed(false);
    }
    // Asks the layout anew on each call, as the content changes with the selected tab. Call it
    // again after a switch instead of keeping the old pointer.
    QWidget* shownPanel() const { return view->panelLayout().rightPanelContent(); }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    UserDefaults& defaults = harness.defaults;
    LayoutOptions options{defaults};
    MainWindowUIState state{defaults, harness.clock};
    ThemeManager theme{defaults};
    EventBus bus;
    const QString project = harness.home.file(QStringLiteral("projects/app"));
    // Declared last because it refers to the members above, which therefore outlive it. It is held
    // by pointer so that a test can close the window early while the state and the harness stay
    // alive.
    std::unique_ptr<ContentView> view = std::make_unique<ContentView>(ContentViewDependencies{
        .viewModel = viewModel,
        .themeManager = theme,
        .layoutOptions = options,
        .state = state,
        .eventBus = bus,
        .clock = harness.clock,
        .connectionMonitor = &harness.connection,
    });
};

TEST_F(ContentViewPanelsTest, TheTerminalKeepsItsSessionsAcrossPanelsAndEndsThemWithTheWindow) {
    state.setSelectedPanel(PanelTab::terminal);
    ASSERT_NE(shownPanel(), nullptr);
    EXPECT_EQ(shownPanel()->objectName(), QStringLiteral("InlineTerminalView"));
    // Belongs to the content view, so the reference stays good across panel switches but not past
    // view.reset().
    TerminalService& terminal = view->terminalService();
    ASSERT_TRUE(waitUntil([&] { return terminal.sessions().size() == 1; }));
    EXPECT_EQ(terminal.activeSession()->workingDirectory, project);
    // The shell prints its own process ID, and the sleep keeps the command running through the
    // switches. The ID is the second output line; it is copied into a string because the session
    // is gone when it is needed.
    terminal.runCommand(QStringLiteral("echo $$; sleep 100"));
    ASSERT_TRUE(waitUntil([&] { return terminal.activeSession()->outputLines.size() == 2; }));
    const QString sid = terminal.activeSession()->outputLines[1].text;

    state.setSelectedPanel(PanelTab::xcode);
    // Carries out pending deleteLater() calls at once, as the test does not return to an event
    // loop here. Sessions owned by the old panel would end at this point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shownPanel()->objectName(), QStringLiteral("XcodeProjectView"));
    state.setSelectedPanel(PanelTab::terminal);
    EXPECT_EQ(terminal.sessions().size(), 1);
    EXPECT_TRUE(terminal.activeSession()->isRunning) << "leaving the panel stops nothing";

    // Destroying the view has to end the shell and its sleep. pgrep searches by session ID and
    // exits with 0 when a process matches, so any other code is expected afterwards.
    view.reset();
    // Zombies waiting for a parent that never reaps them do not count.
    EXPECT_NE(QProcess::execute(QStringLiteral("pgrep"), {QStringLiteral("-s"), sid, QStringLiteral("-r"),
                                                          QStringLiteral("D,R,S,T,t,I")}),
              0);
}

TEST_F(ContentViewPanelsTest, TheXcodePanelFollowsTheWorkingDirectory) {
    state.setSelectedPanel(PanelTab::xcode);
    auto* xcode = qobject_cast<XcodeProjectView*>(shownPanel());
    ASSERT_NE(xcode, nullptr);
    // The project is looked up asynchronously, so the message is read only once loading is over.
    ASSERT_TRUE(waitUntil([&] { return !xcode->service().isLoading(); }));
    EXPECT_EQ(xcode->shownMessage(), QStringLiteral("No Xcode project found"));

    const QString other = harness.home.file(QStringLiteral("projects/ios"));
    // An empty folder with the right extension is enough to be found as a project, and its base
    // name, Shop, becomes the title.
    QDir().mkpath(other + QStringLiteral("/Shop.xcodeproj"));
    // The tab is not switched, so the panel already on screen has to pick up the new folder
    // itself.
    viewModel.setWorkingDirectory(other);
    ASSERT_TRUE(waitUntil([&] { return !xcode->service().isLoading(); }));
    EXPECT_EQ(xcode->title().text(), QStringLiteral("Shop"));
}

TEST_F(ContentViewPanelsTest, TheGitPackageAndTestPanelsFollowTheWorkingDirectory) {
    const QString other = harness.home.file(QStringLiteral("projects/pkg"));
    QDir().mkpath(other + QStringLiteral("/Tests/PkgTests"));
    QFile source(other + QStringLiteral("/Tests/PkgTests/PkgTests.swift"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("class PkgTests: XCTestCase {\n  func testOne() {}\n}\n");
    // Closing writes the buffered text to disk before the test explorer scans the folder.
    source.close();
    QFile(other + QStringLiteral("/Package.swift")).open(QIODevice::WriteOnly);

    state.setSelectedPanel(PanelTab::git);
    auto* git = qobject_cast<GitPanelView*>(shownPanel());
    ASSERT_NE(git, nullptr);
    EXPECT_EQ(git->service().workingDirectory(), project);
    viewModel.setWorkingDirectory(other);
    // Read without waiting: the git service takes the new folder within the call, and only its
    // loading goes on afterwards.
    EXPECT_EQ(git->service().workingDirectory(), other);
    ASSERT_TRUE(waitUntil([&] { return !git->service().isLoading(); }));

    state.setSelectedPanel(PanelTab::spm);
    auto* packages = qobject_cast<SPMDashboardView*>(shownPanel());
    ASSERT_NE(packages, nullptr);
    // Handed over when the panel comes on screen.
    ASSERT_TRUE(waitUntil([&] { return packages->service().workingDirectory() == other; }));
    ASSERT_TRUE(waitUntil([&] { return !packages->service().isLoading(); }));
    EXPECT_EQ(packages->service().errorMessage(), std::nullopt);
    // The project folder has no Package.swift, so the error is there as soon as the call returns.
    viewModel.setWorkingDirectory(project);
    EXPECT_EQ(packages->service().errorMessage(), QStringLiteral("No Package.swift found"));

    state.setSelectedPanel(PanelTab::tests);
    auto* tests = qobject_cast<TestExplorerView*>(shownPanel());
    ASSERT_NE(tests, nullptr);
    viewModel.setWorkingDirectory(other);
    // Not scanning is also true before a scan has begun, so the wait asks for targets as well.
    ASSERT_TRUE(
        waitUntil([&] { return !tests->service().isScanning() && !tests->service().targets().isEmpty(); }));
    EXPECT_EQ(tests->service().targets().first().name, QStringLiteral("PkgTests"));
}

TEST_F(ContentViewPanelsTest, TheDocsTabSearchesTheSiteOfTheSettingsAndStartsAfreshEachTime) {
    test::LoopbackHttpServer site;
    // Any request gets this one result. Its path is relative to the site, and the panel is
    // expected to join it to the configured root.
    site.setDefaultResponse(test::ScriptedResponse::json(
        200,
        R"({"results": [{"title": "Publisher", "path": "/documentation/combine/publisher", "type": "protocol"}]})"));
    // Set before the docs tab is first selected, so the panel's search goes to the local server.
    defaults.set(AppleDocSearchService::kRootKey, site.url().toString());

    state.setSelectedPanel(PanelTab::docs);
    auto* docs = qobject_cast<AppleDocSearchPanel*>(shownPanel());
    ASSERT_NE(docs, nullptr);
    docs->topicButtons()[3]->click();
    ASSERT_TRUE(waitUntil([&] { return !docs->rows().isEmpty(); }));
    EXPECT_EQ(docs->rows()[0]->result().url,
              site.url(QStringLiteral("/documentation/combine/publisher")).toString());
    EXPECT_EQ(site.requests().size(), 1);

    state.setSelectedPanel(PanelTab::xcode);
    // Deletes the old docs panel now. The pointer held in docs is stale from here on and is
    // fetched again after the switch back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.setSelectedPanel(PanelTab::docs);
    docs = qobject_cast<AppleDocSearchPanel*>(shownPanel());
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(docs->contentState(), AppleDocSearchPanel::welcome);
    // The search made by the first panel must not show up in the second one's history.
    EXPECT_TRUE(docs->service().recentSearches().isEmpty());
}

TEST_F(ContentViewPanelsTest, ThePreviewTabShowsThePreviewPanelFollowingTheWorkingDirectory) {
    // ASSERT_TRUE is allowed here because the lambda returns void. A failure leaves only the
    // lambda, not the test around it.
    const auto writePreview = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#Preview { Text(\"hi\") }\n");
    };
    // Both sources are written before their folder is opened in the panel, so a scan finds them at
    // once.
    writePreview(project + QStringLiteral("/ContentView.swift"));
    const QString other = harness.home.file(QStringLiteral("projects/other"));
    writePreview(other + QStringLiteral("/Sources/Other/OtherView.swift"));

    state.setSelectedPanel(PanelTab::preview);
    auto* preview = qobject_cast<SwiftUIPreviewPanel*>(shownPanel());
    ASSERT_NE(preview, nullptr);
    // The file is named relative to the working directory, which is why the second one keeps its
    // Sources/Other/ part.
    ASSERT_TRUE(waitUntil(
        [&] { return preview->service().lastPreviewFile() == QStringLiteral("ContentView.swift"); }));
    viewModel.setWorkingDirectory(other);
    ASSERT_TRUE(waitUntil([&] {
        return preview->service().lastPreviewFile() == QStringLiteral("Sources/Other/OtherView.swift");
    }));
}

} // namespace
} // namespace tolva
