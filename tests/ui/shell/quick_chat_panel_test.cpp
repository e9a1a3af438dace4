/*
 * Drives the quick chat panel as a user would, with clicks and keys on a real window, while a
 * loopback HTTP server plays the model. A question typed in the popover goes through the view
 * model to the server, and the streamed reply comes back into the popover, so the tests pump the
 * event loop until the expected state is reached. The popover and the main window share one view
 * model: conversations set there appear in the popover, and a draft typed there has to survive a
 * question asked here. Replies are queued on the server before the question is sent.
 */
#include "core/graphemes.h"
#include "engine/agent_scenario.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/loopback_provider.h"
#include "ui/shell/quick_chat_panel.h"
#include "ui/shown_picture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using test::SseScript;

class QuickChatPanelTest : public testing::Test {
protected:
    // Points the harness at the loopback server before starting it, then opens a conversation, so
    // that a test begins with one on screen. It runs from a member initializer and may use only
    // the members declared above that one.
    ChatViewModel& start() {
        test::useLoopbackProvider(harness, server);
        ChatViewModel& started = harness.start();
        started.createNewConversation();
        return started;
    }

    // Showing is a toggle, so a panel that is already visible must not be shown again: that would
    // close it. The result is a reference, which leaves nothing to return when there is no
    // popover; hence the abort. The reference is good only until the panel closes.
    QuickChatPopover& shown() {
        if (!panel.isVisible()) {
            panel.show();
        }
        if (!panel.popover()) {
            ADD_FAILURE() << "no panel";
            std::abort();
        }
        return *panel.popover();
    }
    void answerWith(const QString& first, const QString& rest) {
        SseScript script;
        script.text(first).text(rest).finish(u"stop"_s);
        test::ScriptedResponse response = script.response();
        // Holds the reply back after its first chunk until the test releases it, so the
        // half-finished answer can be examined without a race.
        response.stallAfterChunks = 1;
        server.enqueue("POST", test::kLoopbackChatPath, response);
    }

    // The order of these members matters. The server and the harness must exist before start()
    // uses them, and the panel refers to the view model, the theme and the defaults. Destruction
    // runs in reverse, so the panel goes first.
    test::LoopbackHttpServer server;
    test::ViewModelHarness harness;
    ChatViewModel* viewModel = &start();
    ThemeManager theme{harness.defaults};
    QuickChatPanel panel{*viewModel, theme, harness.defaults};
};

TEST_F(QuickChatPanelTest, ShowsFloatingAtTheTopRightAndTogglesAFreshPanel) {
    test::LogCapture log;
    QuickChatPopover& popover = shown();
    QWidget* window = panel.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->size(), QuickChatPanel::kSize);
    // Measured from the available area, which leaves out docks and bars: an area 1920 wide
    // starting at 0,0 gives 1520,20.
    EXPECT_EQ(window->pos(), QPoint(area.x() + area.width() - 400, area.y() + 20));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(QApplication::focusWidget(), &popover.input());
    EXPECT_THAT(log.text(), testing::HasSubstr("QuickChatPopover shown"));

    // Typed text does not outlive a closing: the second toggle closes, the third builds anew.
    popover.input().setText(u"half a question"_s);
    panel.show();
    EXPECT_FALSE(panel.isVisible());
    panel.show();
    ASSERT_TRUE(panel.isVisible());
    // The popover is asked for again because the earlier reference belonged to the panel that was
    // closed.
    EXPECT_EQ(panel.popover()->input().text(), QString());

    // Its own close button, then the title bar's: each time the next toggle shows it again.
    QTest::mouseClick(&panel.popover()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
    panel.show();
    ASSERT_TRUE(panel.isVisible());
    panel.panel()->close();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.panel(), nullptr);
    panel.show();
    EXPECT_TRUE(panel.isVisible());
}

TEST_F(QuickChatPanelTest, ThinkingThenTheStreamedAnswerThenTheLastAnswer) {
    QuickChatPopover& popover = shown();
    EXPECT_EQ(popover.answerForm(), QuickChatPopover::AnswerForm::none);
    viewModel->setUserInput(u"my unsent draft"_s);
    // A first chunk with a line break is drawn as it arrives, whatever the
    // (virtual) redraw clock says: one without would wait for the clock, and a
    // chunk read before the clock moved would stay unseen until the next one.
    answerWith(u"Three\n"_s, u"files changed."_s);

    // The spaces around the question are there to be trimmed; the stored message is checked
    // without them further down.
    QTest::keyClicks(&popover.input(), u"  What changed?  "_s);
    QTest::keyClick(&popover.input(), Qt::Key_Return);
    EXPECT_EQ(popover.input().text(), QString());
    ASSERT_TRUE(test::pumpUntil([&] { return viewModel->isLoading(); }));
    EXPECT_EQ(popover.answerForm(), QuickChatPopover::AnswerForm::live);
    EXPECT_EQ(popover.answerText(), u"Thinking…"_s);
    // From here the server has sent the first chunk and waits, so the run cannot finish during the
    // checks that follow.
    ASSERT_TRUE(server.waitForStalls(1));
    ASSERT_TRUE(test::pumpUntil([&] { return popover.answerText() == u"Three\n"_s; }));

    // A run in progress refuses another send and keeps its text.
    popover.input().setText(u"and then?"_s);
    EXPECT_FALSE(popover.sendButton().isEnabled());
    // Return is tried as well as the button, since a disabled button alone does not prove that the
    // key is refused.
    QTest::keyClick(&popover.input(), Qt::Key_Return);
    EXPECT_EQ(popover.input().text(), u"and then?"_s);

    server.releaseStalls();
    ASSERT_TRUE(test::pumpUntil([&] { return !viewModel->isLoading(); }));
    EXPECT_EQ(popover.answerForm(), QuickChatPopover::AnswerForm::lastAnswer);
    EXPECT_EQ(popover.answerText(), u"Three\nfiles changed."_s);
    const QList<Message>& messages = viewModel->currentConversation()->messages;
    ASSERT_GE(messages.size(), 2);
    // The answer is the last message, so the question is the one before it.
    EXPECT_EQ(messages.at(messages.size() - 2).content, u"What changed?"_s);
    // What the user had typed in the main window is back.
    EXPECT_EQ(viewModel->userInput(), u"my unsent draft"_s);
}

// With no conversation on screen the question is not lost: it opens one.
TEST_F(QuickChatPanelTest, WithoutAConversationTheQuestionOpensOne) {
    viewModel->setCurrentConversation(std::nullopt);
    QuickChatPopover& popover = shown();
    server.enqueue("POST", test::kLoopbackChatPath, SseScript::answer(u"Hello."_s).response());
    popover.input().setText(u"Anyone there?"_s);
    QTest::keyClick(&popover.input(), Qt::Key_Return);
    ASSERT_TRUE(
        test::pumpUntil([&] { return popover.answerText() == u"Hello."_s && !viewModel->isLoading(); }));
    ASSERT_TRUE(viewModel->currentConversation());
    const QList<Message>& messages = viewModel->currentConversation()->messages;
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.first().content, u"Anyone there?"_s);
    // One request only: opening the conversation must not send the question a second time.
    EXPECT_EQ(std::ranges::count(server.requests(), test::kLoopbackChatPath, &test::RecordedRequest::path),
              1);
}

TEST_F(QuickChatPanelTest, BlankInputIsRefusedAndKeptLikeAnyOther) {
    QuickChatPopover& popover = shown();
    popover.input().setText(u"   \t "_s);
    EXPECT_FALSE(popover.sendButton().isEnabled());
    QTest::keyClick(&popover.input(), Qt::Key_Return);
    // Gives a send that was merely queued the chance to start, so that the checks below would
    // notice it.
    QCoreApplication::processEvents();
    EXPECT_EQ(popover.input().text(), u"   \t "_s);
    EXPECT_FALSE(viewModel->isLoading());
    popover.input().setText(u"x"_s);
    EXPECT_TRUE(popover.sendButton().isEnabled());
}

TEST_F(QuickChatPanelTest, TheLastAnswerShowsItsLast500Characters) {
    // Characters as the user sees them: a letter with a combining accent, an
    // emoji with a skin tone. Cutting by code units would split them.
    const QString accented = u"e\u0301"_s.repeated(1000);
    // Each thumb is two code points and four UTF-16 code units, so 500 of them take 2000 units.
    // The accented letters come first and must be cut away entirely.
    const QString thumbs = u"\U0001F44D\U0001F3FD"_s.repeated(1000);
    Conversation conversation = *viewModel->currentConversation();
    conversation.messages = {Message::make(Message::Role::user, u"long, please"_s),
                             Message::make(Message::Role::assistant, accented + thumbs),
                             Message::make(Message::Role::user, u"thanks"_s)};
    // The answer is followed by another user message, so the popover has to look back past the end
    // of the conversation to find it.
    viewModel->setCurrentConversation(conversation);
    QuickChatPopover& popover = shown();
    ASSERT_EQ(popover.answerForm(), QuickChatPopover::AnswerForm::lastAnswer);
    EXPECT_EQ(Graphemes::count(popover.answerText()), 500);
    EXPECT_EQ(popover.answerText(), u"\U0001F44D\U0001F3FD"_s.repeated(500));

    conversation.messages = {Message::make(Message::Role::user, u"only a question"_s)};
    viewModel->setCurrentConversation(conversation);
    // The popover stays open here: it has to follow a change of conversation, not just read the
    // conversation when it is built.
    EXPECT_EQ(popover.answerForm(), QuickChatPopover::AnswerForm::none);
    viewModel->setCurrentConversation(std::nullopt);
    EXPECT_EQ(popover.answerForm(), QuickChatPopover::AnswerForm::none);
}

TEST_F(QuickChatPanelTest, ThePinIsStoredAndSurvivesANewPanel) {
    QuickChatPopover& popover = shown();
    EXPECT_EQ(popover.pinButton().toolTip(), u"Pin popover"_s);
    QTest::mouseClick(&popover.pinButton(), Qt::LeftButton);
    EXPECT_EQ(harness.defaults.boolean(QuickChatPopover::kPinnedKey), true);
    // Closing discards the popover, so the next one can know of the pin only through the defaults.
    panel.dismiss();
    QuickChatPopover& next = shown();
    EXPECT_EQ(next.pinButton().toolTip(), u"Unpin popover"_s);
    EXPECT_EQ(next.pinButton().property("symbol"), QVariant(u"pin.fill"_s));
}

TEST_F(QuickChatPanelTest, Screenshot) {
    Conversation conversation = *viewModel->currentConversation();
    conversation.messages = {
        Message::make(Message::Role::user, u"What does main do?"_s),
        Message::make(Message::Role::assistant, u"It parses the arguments and starts the app."_s)};
    viewModel->setCurrentConversation(conversation);
    QuickChatPopover& popover = shown();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.panel()));
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    QDir().mkpath(folder);
    const QImage picture = popover.grab().toImage();
    test::expectPictureShows(popover, picture, {u"It parses the arguments and starts the app."_s},
                             {popover.answerText()});
    EXPECT_TRUE(picture.save(folder + u"/quick_chat.png"_s));
}

} // namespace
} // namespace tolva
