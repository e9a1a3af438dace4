#include "desktop_app.h"
#include "ui/shell/quick_chat_panel.h"

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

namespace tolva::test {
namespace {

using namespace Qt::StringLiterals;

// The application's own panel on a desktop with a window manager: the global
// hot key's toggle, the window manager's placing and focus, the provider's answer.
class QuickChatDesktopTest : public DesktopApp {
protected:
    void SetUp() override {
        useAppQuickChat = true;
        DesktopApp::SetUp();
    }
};

// The app starts with no conversation on screen: the question opens one.
TEST_F(QuickChatDesktopTest, TheToggleShowsItOnTopFocusedAndAnswersThroughTheChat) {
    launch();
    QuickChatPanel* panel = app->quickChatPanel();
    ASSERT_NE(panel, nullptr);
    panel->show();
    ASSERT_TRUE(panel->isVisible());
    QWidget* window = panel->panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(QApplication::focusWidget(), &panel->popover()->input());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->size(), QuickChatPanel::kSize);
    EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(area.x() + area.width() - 400, area.y() + 20));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    answerWith(u"The build is green."_s, 1);
    QTest::keyClicks(&panel->popover()->input(), u"How is the build?"_s);
    QTest::keyClick(&panel->popover()->input(), Qt::Key_Return);
    // Held after its first piece: released before that, it would never go on.
    ASSERT_TRUE(server.waitForStalls(1, kPatienceMs));
    EXPECT_TRUE(pumpUntil([&] { return !panel->popover()->answerText().isEmpty(); }, kPatienceMs));
    server.releaseStalls();
    EXPECT_TRUE(
        pumpUntil([&] { return panel->popover()->answerText() == u"The build is green."_s; }, kPatienceMs));
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_EQ(messages().first().content, u"How is the build?"_s);

    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().toImage().save(folder + u"/quick_chat_desktop.png"_s));

    // The toggle closes it; the next one builds a fresh panel.
    panel->show();
    EXPECT_FALSE(panel->isVisible());
    panel->show();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->popover()->input().text().isEmpty());
    panel->dismiss();
}

} // namespace
} // namespace tolva::test
