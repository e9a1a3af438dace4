/*
 * Checks how the settings window picks, shows and leaves its tabs. A tab can be chosen by a
 * sidebar row, by selectTab or by a request left in the router, and each way has to end in the
 * same selected tab, content widget and title. The router holds a single request, which the window
 * takes and clears, whether it was made before the window opened or while it is open. The
 * remaining tests cover the tab tables, the size bounds and the restart of onboarding.
 */
#include "settings_fixture.h"
#include "ui/settings/account_tab.h"
#include "ui/settings/privacy_dashboard_view.h"
#include "ui/settings/settings_sidebar.h"

#include <QScrollArea>
#include <QSplitter>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::UnorderedElementsAreArray;

class SettingsWindowTest : public ::testing::Test, protected test::SettingsFixture {
protected:
    // Reads the name from the content widget itself, so a test can tell that the content was
    // really swapped and not just the selection in the state.
    QString shownTab() const {
        return window->tabContent()->property(SettingsWindow::kTabProperty).toString();
    }
};

// Works on the tables alone and needs no window, hence no fixture.
TEST(SettingsTabs, RawValuesLabelsAndCategoriesCoverEveryTabOnce) {
    const std::vector<SettingsTab> tabs = allCases<SettingsTab>();
    ASSERT_EQ(tabs.size(), 21u);
    EXPECT_EQ(tabs.front(), SettingsTab::account);
    EXPECT_EQ(tabs.back(), SettingsTab::about);
    EXPECT_EQ(fromRaw<SettingsTab>(u"mcp"), SettingsTab::mcp);
    // Raw values are matched by exact case: "mcp" is found, "Account" is not.
    EXPECT_EQ(fromRaw<SettingsTab>(u"Account"), std::nullopt);
    EXPECT_EQ(fromRaw<SettingsTab>(u""), std::nullopt);
    EXPECT_EQ(label(SettingsTab::privacy), QStringLiteral("Privacy & On-Device"));
    EXPECT_EQ(label(SettingsTab::presets), QStringLiteral("Workflow Presets"));
    EXPECT_EQ(icon(SettingsTab::security), icon(SettingsTab::privacy));

    // Flattens the categories into one list. A tab missing from them, or listed under two, makes
    // it differ from the 21 cases, while the order is left free.
    std::vector<SettingsTab> listed;
    QStringList labels;
    for (const SettingsCategory& category : settingsCategories()) {
        labels.append(category.label);
        listed.insert(listed.end(), category.tabs.cbegin(), category.tabs.cend());
    }
    EXPECT_EQ(labels, (QStringList{"Account", "AI", "Project", "Agent", "Appearance", "General", "About"}));
    EXPECT_THAT(listed, UnorderedElementsAreArray(tabs));
    EXPECT_EQ(listed.size(), tabs.size());
}

TEST_F(SettingsWindowTest, OpensOnAccountWithTheFourGroupsOpen) {
    SettingsWindow& settings = open();
    EXPECT_EQ(settings.selectedTab(), SettingsTab::account);
    EXPECT_EQ(settings.windowTitle(), QStringLiteral("Account"));
    // The cast gives null for another type of widget, so this proves which tab was built.
    EXPECT_NE(qobject_cast<AccountTab*>(settings.tabContent()), nullptr);

    SettingsSidebar& sidebar = settings.sidebar();
    EXPECT_EQ(sidebar.currentItem(), sidebar.rowFor(SettingsTab::account));
    // The single-tab row carries the category's label and symbol.
    EXPECT_EQ(sidebar.rowFor(SettingsTab::account)->data(0, Qt::UserRole).toString(),
              QStringLiteral("person.crop.circle.fill"));
    for (const QString group : {"AI", "Project", "Agent", "General"}) {
        ASSERT_NE(sidebar.groupFor(group), nullptr) << group.toStdString();
        EXPECT_TRUE(sidebar.groupFor(group)->isExpanded()) << group.toStdString();
        // A header can be opened and closed but not selected, since it stands for no tab of its
        // own.
        EXPECT_FALSE(sidebar.groupFor(group)->flags() & Qt::ItemIsSelectable) << group.toStdString();
    }
    // A category with a single tab is drawn as a plain row, so it has no group to find.
    EXPECT_EQ(sidebar.groupFor(QStringLiteral("Account")), nullptr);
}

TEST_F(SettingsWindowTest, ARouterRequestIsShownInANewAndInAnOpenWindowAndCleared) {
    // No window exists yet, so the request has to wait in the router until one opens.
    router.setPendingTab(SettingsTab::security);
    open();
    EXPECT_EQ(window->selectedTab(), SettingsTab::security);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Security"));
    EXPECT_EQ(router.pendingTab(), std::nullopt);

    // An open window takes the request within this call; no event loop runs before the checks.
    router.setPendingTab(SettingsTab::providers);
    EXPECT_EQ(window->selectedTab(), SettingsTab::providers);
    EXPECT_EQ(shownTab(), QStringLiteral("providers"));
    EXPECT_EQ(router.pendingTab(), std::nullopt);

    // A request for the tab shown leaves it and is still taken.
    router.setPendingTab(SettingsTab::providers);
    EXPECT_EQ(window->selectedTab(), SettingsTab::providers);
    EXPECT_EQ(router.pendingTab(), std::nullopt);
    // Writing none keeps the tab.
    router.setPendingTab(std::nullopt);
    EXPECT_EQ(window->selectedTab(), SettingsTab::providers);
}

TEST_F(SettingsWindowTest, OfTwoRequestsBeforeTheWindowRunsTheSecondWins) {
    router.setPendingTab(SettingsTab::tools);
    router.setPendingTab(SettingsTab::appearance);
    // A pending request wins over the initial tab as well.
    open(SettingsTab::behavior);
    // Three tabs compete: tools is overwritten by appearance in the router, and appearance then
    // beats behavior, the tab passed to open().
    EXPECT_EQ(window->selectedTab(), SettingsTab::appearance);
    EXPECT_EQ(router.pendingTab(), std::nullopt);
}

TEST_F(SettingsWindowTest, ClosingTheSelectedRowsGroupKeepsSelectionAndContent) {
    open();
    window->selectTab(SettingsTab::streaming);
    // Kept to compare addresses later: closing the group must leave this very widget in place, not
    // build an equal one.
    QWidget* content = window->tabContent();
    SettingsSidebar& sidebar = window->sidebar();
    QTreeWidgetItem* ai = sidebar.groupFor(QStringLiteral("AI"));

    sidebar.setCurrentItem(sidebar.rowFor(SettingsTab::streaming));
    ai->setExpanded(false);
    QCoreApplication::processEvents();
    // The window's state follows the tree, so the closed group is remembered there too.
    EXPECT_FALSE(window->state().expandedCategories().contains(QStringLiteral("AI")));
    EXPECT_EQ(window->selectedTab(), SettingsTab::streaming);
    EXPECT_EQ(window->tabContent(), content);

    // A request for a tab of a closed group shows it without opening the group.
    router.setPendingTab(SettingsTab::advanced);
    EXPECT_EQ(window->selectedTab(), SettingsTab::advanced);
    EXPECT_FALSE(ai->isExpanded());

    // The row for Advanced was hidden when the tab changed. Opening the group has to bring the
    // sidebar's current row in line with the tab shown.
    ai->setExpanded(true);
    EXPECT_EQ(sidebar.currentItem(), sidebar.rowFor(SettingsTab::advanced));
    EXPECT_TRUE(sidebar.rowFor(SettingsTab::advanced)->isSelected());
}

TEST_F(SettingsWindowTest, SelectingARowShowsItsTabAndTheTitleFollows) {
    open();
    SettingsSidebar& sidebar = window->sidebar();
    QWidget* before = window->tabContent();
    // A QPointer turns null when its object is deleted, which a plain pointer cannot show.
    QPointer<QWidget> dropped(before);
    sidebar.setCurrentItem(sidebar.rowFor(SettingsTab::privacy));
    EXPECT_EQ(window->selectedTab(), SettingsTab::privacy);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Privacy & On-Device"));
    // The tab left goes.
    EXPECT_NE(qobject_cast<PrivacyDashboardView*>(window->tabContent()), nullptr);
    // No event loop has run since the selection changed, so the old tab must be deleted at once; a
    // deleteLater() would still be pending here.
    EXPECT_TRUE(dropped.isNull());

    sidebar.setCurrentItem(sidebar.rowFor(SettingsTab::account));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Account"));
}

TEST_F(SettingsWindowTest, KeepsItsMinimumSizeSidebarBoundsAndAFlushLeftColumn) {
    open();
    // Asks for less than the minimum in both directions and gets the minimum, 940 by 640.
    window->resize(300, 200);
    EXPECT_EQ(window->size(), QSize(940, 640));

    window->resize(1400, 800);
    // Layout changes may be waiting as posted events, so they are handled before widths are
    // measured.
    QCoreApplication::processEvents();
    auto* splitter = window->findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    QWidget* sidebarColumn = splitter->widget(0);
    EXPECT_EQ(sidebarColumn->width(), 240);
    // Dragged (or set) narrower or wider, it stops at its bounds.
    splitter->setSizes({50, 1350});
    // Both calls share out 1400 pixels. The 50 asked for is raised to 200, and the 600 below is
    // cut to 280.
    EXPECT_EQ(sidebarColumn->width(), 200);
    splitter->setSizes({600, 800});
    EXPECT_EQ(sidebarColumn->width(), 280);

    window->selectTab(SettingsTab::appearance);
    QCoreApplication::processEvents();
    QWidget& column = window->contentColumn();
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("SettingsDetail"));
    // The window is far wider than the column needs, so the column has room to grow or be centred.
    // It has to stay 720 wide and start at the left edge.
    EXPECT_EQ(column.width(), 720);
    EXPECT_EQ(column.mapTo(scroll->widget(), QPoint(0, 0)).x(), 0);
    // Padded 16 on every side.
    EXPECT_EQ(window->tabContent()->geometry().left(), 16);
    // 16 on the left and 16 on the right leave 720 - 32 = 688 for the tab.
    EXPECT_EQ(window->tabContent()->width(), 720 - 32);
}

TEST_F(SettingsWindowTest, RestartOnboardingStoresFirstThenClosesThisWindow) {
    open();
    // A second window is shown and asked to become active, so closing whichever window is active
    // could hit the wrong one.
    QWidget other;
    other.show();
    other.activateWindow();
    window->restartOnboarding();
    // Exactly one restart is counted, and this window alone is closed.
    EXPECT_EQ(onboardingRestarts, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(other.isVisible());
}

} // namespace
} // namespace tolva
