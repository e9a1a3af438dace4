// The window's panel switch makes the build console from the services the app
// hands the content view, and a reveal from it reaches the window's bus.

#include "devservices/build_service.h"
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/qt_printers.h"
#include "ui/panels/build_console_issues.h"
#include "ui/panels/build_console_panel.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/content_view.h"

#include <QAbstractButton>
#include <QDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

class ContentViewBuildPanelTest : public testing::Test {
protected:
    // Declared first because the members below take its defaults and clock when they are built.
    // Destruction runs in reverse, so it also outlives them.
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    LayoutOptions options{harness.defaults};
    MainWindowUIState state{harness.defaults, harness.clock};
    ThemeManager theme{harness.defaults};
    EventBus bus;
    BuildService build{harness.defaults, harness.clock};
};

TEST_F(ContentViewBuildPanelTest, AFailedBuildBringsUpTheConsoleOnItsIssuesAndRevealPostsTheFullPath) {
    ContentView view{ContentViewDependencies{.viewModel = viewModel,
                                             .themeManager = theme,
                                             .layoutOptions = options,
                                             .state = state,
                                             .eventBus = bus,
                                             .clock = harness.clock,
                                             .buildService = &build}};
    view.resize(1200, 800);
    view.show();
    // Showing the window builds no console; the panel comes into being only through the build
    // below.
    EXPECT_EQ(view.findChild<BuildConsolePanel*>(), nullptr);

    const QString root =
        QFileInfo(harness.home.write(u"work/pkg/Package.swift"_qs, "// swift-tools-version:5.9\n"))
            .absolutePath();
    // One diagnostic on the error stream and exit code 1: the exit makes the build fail, and the
    // single line is the one counted in "Issues (1)".
    test::FakeProgram swift(
        u"swift"_qs, u"echo '/src/deep/er/Sources/main.swift:1:5: error: cannot find x' >&2; exit 1"_qs);
    build.refresh(Project{.name = u"pkg"_qs, .rootPath = root, .kind = ProjectKind::spmPackage});
    build.build();
    ASSERT_TRUE(test::waitUntil([&] { return view.findChild<BuildConsolePanel*>() != nullptr; }));
    BuildConsolePanel* panel = view.findChild<BuildConsolePanel*>();
    // A separate wait, since finding the panel does not prove that the build has reached its
    // failed phase. The tab and its count are read only after that.
    ASSERT_TRUE(test::waitUntil([&] { return build.phase().kind == BuildPhase::Kind::failed; }));
    EXPECT_EQ(panel->selectedTab(), BuildConsolePanel::ConsoleTab::issues);
    EXPECT_EQ(panel->tabLabel(BuildConsolePanel::ConsoleTab::issues), u"Issues (1)"_qs);

    QStringList revealed;
    // Registered before the reveal, so that the post finds a listener. The handler writes to a
    // local, which is still alive when the reveal below runs.
    bus.observe(AppNotification::kRevealFile, &view,
                [&](const QVariantMap& info) { revealed.append(info.value(u"path"_qs).toString()); });
    panel->issuesView().toggleExpanded(build.issues()[0].id);
    panel->issuesView().revealInNavigator(build.issues()[0]);
    // The complete path is posted, with the :1:5 position split off and no folder left out.
    EXPECT_EQ(revealed, QStringList{u"/src/deep/er/Sources/main.swift"_qs});
}

} // namespace
} // namespace tolva
