// Pictures of the panel strip, a tab's tooltip and the project navigator on a
// virtual X server, written to the build folder's screenshots/.

#include "brain/skill_proposal.h"
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/project_navigator.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/panel_tooltip.h"
#include "ui/shell/right_panel_strip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Gives the path for a picture beside the test program and makes the folder first, because saving
// an image does not create one. An existing folder is fine, and a picture of the same name is
// overwritten.
QString screenshot(const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

TEST(SidePanelsScreenshots, StripTooltipAndNavigator) {
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
    MainWindowUIState state{harness.defaults, harness.clock};
    SkillProposalStore proposals{harness.home.file(u".tolva/skill-proposals.json"_s), harness.defaults};
    const QString root = harness.home.file(u"Orbit"_s);
    for (const char* path : {"Sources/App/main.swift", "Sources/App/AppDelegate.swift", "Resources/Info.plist",
                             "README.md", "Package.json"}) {
        const QString file = root + u'/' + QString::fromLatin1(path);
        // The folder must exist before the file is opened. Opening for writing creates an empty
        // file, and the temporary QFile closes it at the end of the statement.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile(file).open(QIODevice::WriteOnly);
    }
    // Set only when the tree is on disk, so the navigator finds all of it at its first look.
    viewModel.assignWorkingDirectory(root);

    QWidget window;
    window.resize(560, 900);
    auto* navigator = new ProjectNavigatorView(theme, viewModel, harness.clock, &window);
    navigator->setGeometry(0, 0, 240, 900);
    auto* strip = new RightPanelSidebar(theme, state, proposals, [] {}, harness.clock, &window);
    // Puts the strip flush with the right edge of the 560 pixel window.
    strip->setGeometry(560 - RightPanelSidebar::kWidth, 0, RightPanelSidebar::kWidth, 900);
    state.setSelectedPanel(PanelTab::files);
    state.setRightPanelCollapsed(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::waitUntil([&] { return !navigator->rows().isEmpty(); }));
    navigator->reveal(root + u"/Sources/App/main.swift"_s);
    // The root has four entries: two folders and two files. Row 1 must also have its children
    // loaded, which shows that the reveal has opened a folder on the way to main.swift.
    ASSERT_TRUE(test::waitUntil([&] { return navigator->rows().size() == 4 && !navigator->rows()[1]->childRows().isEmpty(); }));
    navigator->askAbout(root + u"/Sources/App/main.swift"_s);

    strip->hoverEntered(PanelTab::git);
    // The tooltip waits for the pointer to rest; the clock is moved on by hand instead of
    // sleeping.
    harness.clock.advance(250ms);
    ASSERT_NE(strip->tooltip(), nullptr);
    // Lets pending layout and paint work finish before the pictures are taken.
    QCoreApplication::processEvents();

    // The checks cover the saving; the pictures themselves are for a person to look at.
    EXPECT_TRUE(strip->grab().toImage().save(screenshot(u"right_panel_strip.png"_s)));
    EXPECT_TRUE(strip->tooltip()->grab().toImage().save(screenshot(u"panel_tooltip.png"_s)));
    EXPECT_TRUE(navigator->grab().toImage().save(screenshot(u"project_navigator.png"_s)));
    EXPECT_TRUE(window.grab().toImage().save(screenshot(u"side_panels.png"_s)));
}

} // namespace
} // namespace tolva
