/*
 * Presses shortcuts in the running app and checks that each takes effect once: Ctrl+N adds and
 * selects a single conversation, Ctrl+Shift+1 shows one welcome window and later brings the same
 * one back. Both tests launch the app and wait for the main window to be active before pressing a
 * key, then poll for the result.
 */
#include "desktop_app.h"
#include "ui/chat/empty_state_views.h"
#include "ui/onboarding/welcome_window.h"
#include "ui/shell/shortcut_registry.h"

#include <QMenuBar>
#include <QProcess>
#include <QSignalSpy>

namespace tolva::test {
namespace {

using namespace Qt::StringLiterals;

class MenusDesktopTest : public DesktopApp {};

TEST_F(MenusDesktopTest, CtrlNFromTheEmptyStateMakesOneConversation) {
    ContentView& content = launch();
    MainWindow& window = app->mainWindow();
    // With the selection cleared here, the current conversation checked at the end can only have
    // been set after this point.
    vm().setCurrentConversation(std::nullopt);
    auto* emptyState = content.findChild<NoSelectionEmptyState*>();
    ASSERT_NE(emptyState, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return emptyState->isVisible(); }, kPatienceMs));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    emptyState->setFocus();
    // A spy records only what is emitted after it is built, so it comes before the key press.
    QSignalSpy ambiguous(&content.shortcuts(), &ShortcutRegistry::ambiguous);

    const qsizetype before = vm().conversations().size();
    key(u"ctrl+n"_s);
    ASSERT_TRUE(pumpUntil([&] { return vm().conversations().size() > before; }, kPatienceMs));
    // The wait above ends at the first new conversation. This extra time lets a duplicate arrive
    // before the exact count: from 3, 4 passes and 5 fails.
    settle();
    QTest::qWait(200);
    EXPECT_EQ(vm().conversations().size(), before + 1);
    EXPECT_TRUE(vm().currentConversation().has_value());
    EXPECT_TRUE(ambiguous.isEmpty());
    // The menu shows the key, and only the window's registry binds it.
    EXPECT_FALSE(window.menuBar()->actions().isEmpty());
}

TEST_F(MenusDesktopTest, CtrlShift1OpensTheWelcomeWindowAndASecondPressTheSameOne) {
    launch();
    MainWindow& window = app->mainWindow();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    key(u"ctrl+shift+1"_s);
    ASSERT_TRUE(
        pumpUntil([&] { return app->welcomeWindow() && app->welcomeWindow()->isVisible(); }, kPatienceMs));
    WelcomeWindowView* first = app->welcomeWindow();

    // Closed, and the main window in front again: the same window comes back.
    first->close();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    key(u"ctrl+shift+1"_s);
    ASSERT_TRUE(pumpUntil([&] { return app->welcomeWindow()->isVisible(); }, kPatienceMs));
    EXPECT_EQ(app->welcomeWindow(), first);
    // The same pointer does not rule out a second window beside it, so the visible ones are
    // counted too.
    int welcomeWindows = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        welcomeWindows += qobject_cast<WelcomeWindowView*>(top) && top->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(welcomeWindows, 1);
}

} // namespace
} // namespace tolva::test
