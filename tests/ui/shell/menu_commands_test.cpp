#include "support/qt_printers.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/event_bus.h"
#include "ui/shell/menu_commands.h"
#include "ui/shell/software_update_service.h"
#include "ui/shell/window_opener.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

// Keeps every identifier in order, repeats included, so a test can count the requests as well as
// see their target.
class RecordingOpener final : public WindowOpener {
public:
    void openWindow(const QString& identifier) override { opened.append(identifier); }
    QStringList opened;
};

class MenuCommandsTest : public testing::Test {
protected:
    // The members are complete before this body runs, so the menus may refer to them and the
    // callbacks may capture the fixture. The menu bar is declared last and is therefore destroyed
    // first, before the objects its commands use.
    MenuCommandsTest() {
        MenuCommands::install(menuBar,
                              MenuCommandsInputs{.bus = bus,
                                                 .windows = windows,
                                                 .updates = updates,
                                                 .openUrl = [this](const QUrl& url) { opened.append(url); },
                                                 .quit = [this] { ++quits; },
                                                 .helpUrl = QUrl(u"https://help.example/tolva"_s)});
    }

    // Compares titles without the ampersand that marks the mnemonic, so "&File" is found as
    // "File". An unknown title gives null, and item() uses the result directly, so its callers
    // must name a menu that exists.
    QMenu* menu(const QString& title) const {
        for (QAction* action : menuBar.actions()) {
            if (action->text().remove(u'&') == title) {
                return action->menu();
            }
        }
        return nullptr;
    }
    // The items of a menu as they read ("Title\tShortcut"), separators as "-".
    static QStringList items(const QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts.append(action->isSeparator() ? u"-"_s : action->text());
        }
        return texts;
    }
    // Only the text before the tab counts, so "New Chat\tCtrl+N" is found as "New Chat". The
    // search covers the menu's own rows and does not go into submenus.
    QAction* item(const QString& menuTitle, const QString& text) const {
        for (QAction* action : menu(menuTitle)->actions()) {
            if (action->text().section(u'\t', 0, 0) == text) {
                return action;
            }
        }
        return nullptr;
    }

    EventBus bus;
    RecordingOpener windows;
    SoftwareUpdateService updates;
    QList<QUrl> opened;
    int quits = 0;
    QMenuBar menuBar;
};

TEST_F(MenuCommandsTest, TheMenusInOrderWithTheirKeysAsThisDesktopWritesThem) {
    QStringList titles;
    for (QAction* action : menuBar.actions()) {
        titles.append(action->text().remove(u'&'));
    }
    EXPECT_EQ(titles, (QStringList{u"File"_s, u"View"_s, u"Window"_s, u"Help"_s}));
    EXPECT_EQ(items(menu(u"File"_s)), (QStringList{u"New Chat\tCtrl+N"_s, u"-"_s, u"Quit"_s}));
    EXPECT_EQ(items(menu(u"View"_s)),
              (QStringList{u"Toggle Navigator"_s, u"Toggle Sidebar\tCtrl+\\"_s,
                           u"Toggle Activity Bar\tCtrl+Alt+A"_s, u"Toggle Status Bar"_s, u"-"_s,
                           u"Toggle Zen Mode\tCtrl+Shift+Z"_s, u"-"_s, u"Customize Layout...\tCtrl+Shift+L"_s,
                           u"Reset Layout to Defaults"_s}));
    // These two items carry a real shortcut, so their text has no tab part.
    EXPECT_EQ(item(u"View"_s, u"Toggle Navigator"_s)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    EXPECT_EQ(item(u"Window"_s, u"Welcome to Tolva"_s)->shortcut(),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1));
    // Keys the window's registry binds are shown, never bound a second time.
    for (const QString& title : {u"File"_s, u"View"_s, u"Help"_s}) {
        for (QAction* action : menu(title)->actions()) {
            if (action->text().contains(u'\t')) {
                // A text with a tab only displays its key. If the action bound that key as well,
                // Qt would find two owners for one sequence and treat it as ambiguous, and neither
                // would be triggered.
                EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
            }
        }
    }
    EXPECT_EQ(items(menu(u"Help"_s)), (QStringList{u"What's New"_s, u"-"_s, u"Keyboard Shortcuts"_s, u"-"_s,
                                                   u"Tolva Help"_s, u"-"_s, u"Check for Updates…"_s}));
    // The rows of this submenu hold title and key in one plain text joined by a dash, so the loop
    // over tabs above would not notice them.
    EXPECT_EQ(items(item(u"Help"_s, u"Keyboard Shortcuts"_s)->menu()),
              (QStringList{u"New Chat — Ctrl+N"_s, u"Settings — Ctrl+,"_s, u"Stop Generation — Ctrl+."_s,
                           u"Focus Input — Ctrl+L"_s, u"Cycle Agent Mode — Shift+Tab"_s,
                           u"Toggle Sidebar — Ctrl+\\"_s, u"Toggle Activity Bar — Ctrl+Alt+A"_s,
                           u"Zen Mode — Ctrl+Shift+Z"_s, u"Customize Layout — Ctrl+Shift+L"_s,
                           u"Export Markdown — Ctrl+E"_s, u"Exit Zen Mode — Escape"_s}));
}

TEST_F(MenuCommandsTest, EachCommandPostsItsNameWithNoUserInformation) {
    // Each entry pairs a menu and an item with the name it must post. The window, help page and
    // quit commands are left to the next test, since they do not use the bus.
    const std::pair<std::pair<QString, QString>, QString> commands[] = {
        {{u"File"_s, u"New Chat"_s}, AppNotification::kNewChat},
        {{u"View"_s, u"Toggle Navigator"_s}, AppNotification::kToggleNavigator},
        {{u"View"_s, u"Toggle Sidebar"_s}, AppNotification::kToggleSidebar},
        {{u"View"_s, u"Toggle Activity Bar"_s}, AppNotification::kToggleActivityBar},
        {{u"View"_s, u"Toggle Status Bar"_s}, AppNotification::kToggleStatusBar},
        {{u"View"_s, u"Toggle Zen Mode"_s}, AppNotification::kToggleZenMode},
        {{u"View"_s, u"Customize Layout..."_s}, AppNotification::kShowLayoutCustomizer},
        {{u"View"_s, u"Reset Layout to Defaults"_s}, AppNotification::kResetLayout},
        {{u"Help"_s, u"What's New"_s}, AppNotification::kWhatsNew},
    };
    for (const auto& [where, name] : commands) {
        // A new spy for each command starts from zero, so a size of one means exactly one post for
        // that trigger.
        QSignalSpy posted(&bus, &EventBus::posted);
        QAction* action = item(where.first, where.second);
        ASSERT_NE(action, nullptr) << where.second.toStdString();
        action->trigger();
        ASSERT_EQ(posted.size(), 1) << where.second.toStdString();
        // The signal's first argument is the name and the second is the user information, which
        // stays empty for menu commands.
        EXPECT_EQ(posted.at(0).at(0).toString(), name);
        EXPECT_TRUE(posted.at(0).at(1).toMap().isEmpty());
    }
    // Checked after the whole table, so none of these commands may open a window or quit on the
    // side.
    EXPECT_TRUE(windows.opened.isEmpty());
    EXPECT_EQ(quits, 0);
}

TEST_F(MenuCommandsTest, WindowHelpUpdatesAndQuitDoTheirOwnWork) {
    QSignalSpy posted(&bus, &EventBus::posted);
    item(u"Window"_s, u"Welcome to Tolva"_s)->trigger();
    // The second trigger must reach the opener too: the menu does not filter repeats.
    item(u"Window"_s, u"Welcome to Tolva"_s)->trigger();
    EXPECT_EQ(windows.opened, (QStringList{WindowOpener::kWelcomeWindow, WindowOpener::kWelcomeWindow}));
    item(u"Help"_s, u"Tolva Help"_s)->trigger();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://help.example/tolva"_s)});
    // The package manager updates the program here: the check can never run.
    EXPECT_FALSE(item(u"Help"_s, u"Check for Updates…"_s)->isEnabled());
    // The shortcut rows are there to be read and cannot be chosen.
    for (QAction* row : item(u"Help"_s, u"Keyboard Shortcuts"_s)->menu()->actions()) {
        EXPECT_FALSE(row->isEnabled());
    }
    item(u"File"_s, u"Quit"_s)->trigger();
    EXPECT_EQ(quits, 1);
    // The spy has been listening since the start of the test, so this covers every command
    // triggered above.
    EXPECT_TRUE(posted.isEmpty());
}

// A build without a help address is allowed, so an empty URL passes. Any address that is set must
// use https.
TEST(MenuCommandsHelpUrl, TheBuildsAddressIsNoneOrASecurePage) {
    const QUrl url = MenuCommandsInputs::defaultHelpUrl();
    EXPECT_TRUE(url.isEmpty() || url.scheme() == u"https"_s) << url.toString().toStdString();
}

} // namespace
} // namespace tolva
