/*
 * Drives a MainLayout built on real options, window state, theme and event bus, and reads back the
 * row of regions, the widths, the window state and the stored defaults. A test changes an option
 * or posts on the bus, and the layout has to follow without being rebuilt. Options, state and
 * theme share one UserDefaults, so a second layout made within a test meets whatever the first one
 * stored. Most tests never show the window; those about geometry and full screen do.
 */
#include "support/qt_printers.h"
#include "ui/kit/defaults_file.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/main_layout.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLayout>
#include <QStringList>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Position = LayoutOptions::SidebarPosition;

class MainLayoutTest : public testing::Test {
protected:
    // Each call makes a fresh sidebar and chat widget, so a test can call it again to stand for
    // another launch. The options, state and bus stay the same objects, which is how stored
    // choices reach the second layout.
    std::unique_ptr<MainLayout> makeLayout() {
        auto* sidebar = new QWidget;
        sidebar->setObjectName(QStringLiteral("Sidebar"));
        // The width is fixed because the 900-pixel case of the centred layout test subtracts this
        // same 260.
        sidebar->setFixedWidth(260);
        auto* chat = new QWidget;
        chat->setObjectName(QStringLiteral("Chat"));
        return std::make_unique<MainLayout>(MainLayoutInputs{
            .themeManager = theme,
            .layoutOptions = options,
            .state = state,
            .eventBus = bus,
            .primarySidebarContent = sidebar,
            .chatArea = chat,
            .onShowLayoutCustomizer = [] {},
        });
    }

    // The regions on screen, leading to trailing.
    QStringList shownRow() const {
        QStringList names;
        QLayout* row = layout->layout();
        for (int i = 0; i < row->count(); ++i) {
            QWidget* widget = row->itemAt(i)->widget();
            // An item that holds a spacer or a nested layout gives a null widget and is skipped.
            // isHidden() is asked rather than isVisible() because children of a window that was
            // never shown are not visible, even when nothing has hidden them.
            if (widget && !widget->isHidden()) {
                names.append(widget->objectName());
            }
        }
        return names;
    }

    // A key that was never written reads as false here, so a false result does not tell a missing
    // key from a stored false.
    bool storedFlag(const QString& key) const { return defaults->boolean(key).value_or(false); }

    // Members are built from the top down and destroyed from the bottom up. The layout comes last
    // because makeLayout() hands it the options, state, theme and bus, which must exist before it
    // and outlive it.
    test::DefaultsFile file;
    std::unique_ptr<UserDefaults> defaults = file.open();
    LayoutOptions options{*defaults};
    ManualClock clock;
    MainWindowUIState state{*defaults, clock};
    ThemeManager theme{*defaults};
    EventBus bus;
    std::unique_ptr<MainLayout> layout = makeLayout();
};

// Also serves as the tail of the longer rows: an open navigator puts its own name and a divider in
// front of these five.
const QStringList kFirstLaunchRow{"ChatFrame", "Divider", "Sidebar", "Divider", "RightPanelSidebar"};

TEST_F(MainLayoutTest, FirstLaunchPutsTheSidebarRightOfTheChatAndTheTabStripLast) {
    EXPECT_EQ(shownRow(), kFirstLaunchRow);
    EXPECT_FALSE(layout->navigatorPaneVisible());
}

TEST_F(MainLayoutTest, TheSidebarFollowsItsPositionAndVisibility) {
    options.setPrimarySidebarPosition(Position::left);
    EXPECT_EQ(shownRow(), (QStringList{"Sidebar", "Divider", "ChatFrame", "Divider", "RightPanelSidebar"}));
    // The sidebar takes its divider with it, so five entries become three, and hiding the activity
    // bar then removes the right panel strip and the last divider.
    options.setPrimarySidebarVisible(false);
    EXPECT_EQ(shownRow(), (QStringList{"ChatFrame", "Divider", "RightPanelSidebar"}));
    options.setActivityBarVisible(false);
    EXPECT_EQ(shownRow(), QStringList{"ChatFrame"});
}

TEST_F(MainLayoutTest, ZenModeLeavesOnlyTheChatAndCollapsesTheSidebarForGood) {
    // Revealing opens the navigator and leaves the primary sidebar shown, so zen mode has every
    // region to hide.
    layout->revealFile();
    ASSERT_EQ(shownRow().first(), QStringLiteral("ProjectNavigatorView"));

    options.setZenMode(true);
    EXPECT_EQ(shownRow(), QStringList{"ChatFrame"});
    EXPECT_TRUE(storedFlag(MainWindowUIState::kSidebarCollapsedKey));

    options.setZenMode(false);
    // The whole row returns after zen mode, while the collapsed flag stays set. That flag in the
    // window state is separate from the option that shows the primary sidebar.
    EXPECT_EQ(shownRow(), (QStringList{"ProjectNavigatorView", "Divider"} + kFirstLaunchRow));
    EXPECT_TRUE(state.sidebarCollapsed());

    // Only turning zen mode on collapses; assigning it off again does not.
    state.setSidebarCollapsed(false);
    options.setZenMode(false);
    EXPECT_FALSE(state.sidebarCollapsed());
}

TEST_F(MainLayoutTest, TheFirstNavigatorOpeningHidesTheSidebarOnceAcrossLaunches) {
    // The toggle finds the navigator closed and opens it. Only this first opening also hides the
    // primary sidebar, and the stored once flag remembers that it happened.
    bus.post(AppNotification::kToggleNavigator);
    EXPECT_TRUE(layout->navigatorPaneVisible());
    EXPECT_EQ(layout->navigatorPane()->width(), MainLayout::kNavigatorWidth);
    EXPECT_FALSE(options.primarySidebarVisible());
    EXPECT_EQ(defaults->value(LayoutOptions::kPrimarySidebarVisibleKey), QJsonValue(false));
    EXPECT_TRUE(storedFlag(MainLayout::kNavigatorAutoCollapsedSidebarOnceKey));

    // The sidebar is brought back by hand so that the next toggle, which closes the navigator, can
    // be seen to leave it alone.
    options.setPrimarySidebarVisible(true);
    bus.post(AppNotification::kToggleNavigator);
    EXPECT_FALSE(layout->navigatorPaneVisible());
    EXPECT_TRUE(options.primarySidebarVisible());

    // The new layout is complete before the assignment destroys the old one, and nothing is posted
    // in between. The once flag is already stored, so this opening must keep the sidebar.
    layout = makeLayout(); // the next launch
    bus.post(AppNotification::kToggleNavigator);
    EXPECT_TRUE(layout->navigatorPaneVisible());
    EXPECT_TRUE(options.primarySidebarVisible());
    EXPECT_EQ(shownRow(), (QStringList{"ProjectNavigatorView", "Divider"} + kFirstLaunchRow));
}

TEST_F(MainLayoutTest, RevealingAFileShowsTheNavigatorWithoutHidingTheSidebar) {
    bus.post(AppNotification::kRevealFile, {{AppNotification::Key::kPath, QStringLiteral("/p/main.cpp")}});
    EXPECT_TRUE(layout->navigatorPaneVisible());
    EXPECT_TRUE(options.primarySidebarVisible());
    EXPECT_FALSE(storedFlag(MainLayout::kNavigatorAutoCollapsedSidebarOnceKey));

    // A second reveal while the pane is open, this time without a path, keeps it open: revealing
    // shows the pane and does not toggle it.
    bus.post(AppNotification::kRevealFile);
    EXPECT_TRUE(layout->navigatorPaneVisible());
    EXPECT_EQ(shownRow(), (QStringList{"ProjectNavigatorView", "Divider"} + kFirstLaunchRow));
}

TEST_F(MainLayoutTest, TheCentredLayoutCapsTheChatAtItsWidthInTheMiddle) {
    options.setCenteredLayout(true);
    layout->show();
    const struct {
        // At 1500 the room left for the chat exceeds the cap, so the cap decides. At 900 the room
        // decides: 900 less the sidebar's 260 leaves 640, less 2 for the two dividers leaves 638,
        // less the panel strip.
        int windowWidth;
        int expectedChatWidth;
    } cases[] = {{1500, MainLayout::kCenteredChatMaxWidth},
                 {900, 900 - 260 - 2 - MainLayout::kPanelStripWidth}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowWidth);
        layout->resize(c.windowWidth, 700);
        // The new geometry reaches the children through events, so these have to run before any
        // width is read.
        QCoreApplication::processEvents();
        const QWidget* chat = layout->chatArea();
        const QWidget* frame = chat->parentWidget();
        EXPECT_EQ(chat->width(), c.expectedChatWidth);
        EXPECT_EQ(chat->height(), 700);
        // Centres are whole pixels, so an odd difference between the two widths may put them one
        // pixel apart.
        EXPECT_NEAR(chat->geometry().center().x(), frame->rect().center().x(), 1);
    }
    options.setCenteredLayout(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(layout->chatArea()->width(), layout->chatArea()->parentWidget()->width());
}

TEST_F(MainLayoutTest, FullScreenFollowsTheOptionOnlyForAWindowOnScreen) {
    options.setFullScreenMode(true);
    EXPECT_FALSE(layout->windowState() & Qt::WindowFullScreen);

    // Switched off before the window is shown, so that the next assignment is a real change of the
    // option.
    options.setFullScreenMode(false);
    layout->show();
    options.setFullScreenMode(true);
    EXPECT_TRUE(layout->windowState() & Qt::WindowFullScreen);
    options.setFullScreenMode(false);
    EXPECT_FALSE(layout->windowState() & Qt::WindowFullScreen);
}

} // namespace
} // namespace tolva
