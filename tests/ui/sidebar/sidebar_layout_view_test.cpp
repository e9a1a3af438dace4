/*
 * Drives the window's sidebar area through its state objects and buttons, and checks which of
 * three shapes it takes: the full sidebar, the narrow strip or nothing. One fixture wires a view
 * to shared theme, options, window state and view model, so a test changes a flag and reads the
 * view straight after. The last test triggers the toolbar's two actions and reads the same view
 * model and state.
 */
#include "engine/chat_view_model_harness.h"
#include "support/qt_printers.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/sidebar_layout_view.h"
#include "ui/sidebar/conversation_sidebar.h"

#include <QAbstractButton>
#include <QAction>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

class SidebarLayoutViewTest : public testing::Test {
protected:
    // Later initialisers use earlier members, so the view must stay last; it is then also
    // destroyed first, while what it was given still exists.
    test::ViewModelHarness h;
    ChatViewModel& vm = h.start();
    ThemeManager theme{h.defaults};
    LayoutOptions options{h.defaults};
    MainWindowUIState state{h.defaults, h.clock};
    int folderRequests = 0;
    SidebarLayoutView view{SidebarLayoutInputs{
        .themeManager = theme,
        .layoutOptions = options,
        .state = state,
        .viewModel = vm,
        .onOpenFolder = [this] { ++folderRequests; },
        .clock = h.clock,
    }};
};

TEST_F(SidebarLayoutViewTest, ShowsTheSidebarTheStripOrNothing) {
    view.show();
    ASSERT_NE(view.sidebar(), nullptr);
    EXPECT_EQ(view.minimumWidth(), SidebarLayoutView::kMinimumWidth);
    EXPECT_EQ(view.maximumWidth(), SidebarLayoutView::kMaximumWidth);
    EXPECT_EQ(view.sizeHint().width(), SidebarLayoutView::kIdealWidth);

    // Collapsed sections do not survive the sidebar going away.
    view.sidebar()->toggleSection(QStringLiteral("Today"));
    state.setSidebarCollapsed(true);
    // sidebar() is null while collapsed, so fetch it again after a change of state and keep no
    // pointer across one.
    EXPECT_EQ(view.sidebar(), nullptr);
    EXPECT_TRUE(view.strip()->isVisible());
    EXPECT_EQ(view.width(), SidebarLayoutView::kStripWidth);

    // Hidden, nothing shows whatever the collapsed flag holds.
    options.setPrimarySidebarVisible(false);
    EXPECT_FALSE(view.strip()->isVisible());
    EXPECT_EQ(view.sidebar(), nullptr);
    state.setSidebarCollapsed(false);
    EXPECT_EQ(view.sidebar(), nullptr);
    // The collapsed flag was cleared while the area was hidden, so showing it again brings the
    // full sidebar and not the strip.
    options.setPrimarySidebarVisible(true);
    ASSERT_NE(view.sidebar(), nullptr);
    EXPECT_TRUE(view.sidebar()->collapsedSections().isEmpty());

    // Zen mode empties the area.
    options.setZenMode(true);
    EXPECT_EQ(view.sidebar(), nullptr);
    EXPECT_FALSE(view.strip()->isVisible());
    options.setZenMode(false);
    EXPECT_NE(view.sidebar(), nullptr);
}

TEST_F(SidebarLayoutViewTest, TheStripButtonsOnlySetTheirRequests) {
    state.setSidebarCollapsed(true);
    view.show();
    // Compared after the click: a new chat that appended another empty conversation would raise
    // this count.
    const qsizetype before = vm.conversations().size();
    vm.setUserInput(QStringLiteral("a draft"));
    // The current chat has no message yet: it is the new chat, its composer emptied.
    QTest::mouseClick(view.stripButton(QStringLiteral("square.and.pencil")), Qt::LeftButton);
    EXPECT_EQ(vm.conversations().size(), before);
    EXPECT_EQ(vm.userInput(), QString());
    QTest::mouseClick(view.stripButton(QStringLiteral("gearshape")), Qt::LeftButton);
    EXPECT_TRUE(state.showSettings());
    QTest::mouseClick(view.stripButton(QStringLiteral("person.crop.circle")), Qt::LeftButton);
    EXPECT_TRUE(state.showProfile());
    QTest::mouseClick(view.stripButton(QStringLiteral("folder.badge.plus")), Qt::LeftButton);
    EXPECT_EQ(folderRequests, 1);
    EXPECT_EQ(view.stripButton(QStringLiteral("gearshape"))->toolTip(), QStringLiteral("Settings (Ctrl+,)"));

    // Expanding comes last because it replaces the strip with the sidebar, and the clicks above
    // need the strip.
    QTest::mouseClick(view.stripButton(QStringLiteral("expandSidebar")), Qt::LeftButton);
    EXPECT_FALSE(state.sidebarCollapsed());
    EXPECT_NE(view.sidebar(), nullptr);
}

TEST_F(SidebarLayoutViewTest, TheToolbarHasNewChatAndSettings) {
    ToolbarView toolbar(vm, state);
    const qsizetype before = vm.conversations().size();
    vm.setUserInput(QStringLiteral("a draft"));
    // The current chat has no message yet: it is the new chat, its composer emptied.
    toolbar.newChatAction()->trigger();
    EXPECT_EQ(vm.conversations().size(), before);
    EXPECT_EQ(vm.userInput(), QString());
    toolbar.settingsAction()->trigger();
    EXPECT_TRUE(state.showSettings());
    // Pins the toolbar to these two actions, so adding a third means changing this test.
    EXPECT_EQ(toolbar.actions().size(), 2);
}

} // namespace
} // namespace tolva
