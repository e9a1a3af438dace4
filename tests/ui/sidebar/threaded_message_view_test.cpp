/*
 * Checks how message threads are shown, from the two helpers underneath (hex colour parsing and
 * elapsed time text) up to the message view and the thread navigator. The fixture builds one small
 * conversation tree and makes it the current one; the tests then build views over it, drive them
 * with clicks and menu actions, and read back signals or the active thread. The message view only
 * reports requests by signal, while a click in the navigator changes the conversation in the view
 * model. The fixture's own copy of the conversation supplies the ids and positions to compare
 * with.
 */
#include "engine/chat_view_model_harness.h"
#include "support/qt_printers.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/thread_navigation_view.h"
#include "ui/chat/threaded_message_view.h"
#include "ui/kit/theme_manager.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

// Length picks the form once a leading # and surrounding characters are dropped. In the
// three-digit form each digit is doubled, so F80 becomes FF, 88, 00. In the eight-digit form alpha
// comes first, so 80FF8800 has alpha 0x80, or 128. Other lengths, such as 5, 10 or 0, give no
// colour at all, unlike bad digits, which still give an opaque one.
TEST(ColorFromHex, ReadsThreeSixAndEightCharacterForms) {
    struct Case {
        const char* text;
        std::optional<QColor> colour;
    };
    // 12GG56 stops at the first G with the number 0x12; read as a six-digit colour that is
    // 0x000012, which is why only blue is set.
    const Case cases[] = {
        {"#FF8800", QColor(255, 136, 0, 255)},
        {"F80", QColor(255, 136, 0, 255)},
        {"80FF8800", QColor(255, 136, 0, 128)},
        {"  #00ff00!", QColor(0, 255, 0, 255)},
        {"GG0000", QColor(0, 0, 0, 255)},    // no leading digit: the value is 0
        {"12GG56", QColor(0, 0, 0x12, 255)}, // digits read as far as they go
        {"#12345", std::nullopt},
        {"", std::nullopt},
        {"#1234567890", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colorFromHex(QString::fromLatin1(c.text)), c.colour) << c.text;
    }
}

// A conversation of four messages: root has the children late and early, and late has grandchild.
// Its threads cover a readable colour, no name and no colour, and an unreadable colour, and one
// message points at a thread that is not in the list.
class ThreadedViewTest : public testing::Test {
protected:
    ThreadedViewTest() {
        conversation = Conversation::make(QStringLiteral("Threads"), h.clock.now());
        Message root = Message::make(Message::Role::user, QStringLiteral("root"), {}, {}, h.clock.now());
        Message late = Message::make(Message::Role::assistant, QStringLiteral("late child"), {}, {},
                                     h.clock.now().addingSeconds(20));
        Message early = Message::make(Message::Role::tool, QStringLiteral("early child"), {}, {},
                                      h.clock.now().addingSeconds(10));
        Message grandchild = Message::make(Message::Role::system, QStringLiteral("grandchild"), {}, {},
                                           h.clock.now().addingSeconds(30));
        late.children = {grandchild.id};
        // Listed late first, though late is stamped 20 seconds on and early 10, so a view that
        // kept this order instead of sorting by time would fail.
        root.children = {late.id, early.id};
        MessageThread named =
            MessageThread::make(root.id, QStringLiteral("Refactor"), h.clock.now().addingSeconds(-7200));
        named.color = QStringLiteral("#FF8800");
        MessageThread unnamed = MessageThread::make(root.id, std::nullopt, h.clock.now().addingSeconds(-30));
        MessageThread bad =
            MessageThread::make(root.id, QStringLiteral("Bad"), h.clock.now().addingSeconds(-90000));
        // Five digits fit none of the accepted lengths, so this thread falls back to the accent
        // colour.
        bad.color = QStringLiteral("12345");
        root.threadId = named.id;
        early.threadId = unnamed.id;
        late.threadId = QUuid::createUuid(); // a thread that is not recorded
        // The messages are put in the list only after their children and thread ids are set,
        // because the list holds copies. Tests rely on the positions: 0 is root, 1 late, 2 early,
        // 3 grandchild.
        conversation.messages = {root, late, early, grandchild};
        conversation.threads = {named, unnamed, bad};
        conversation.branches = {
            MessageBranch::make(root.id, QStringLiteral("Alternative"), h.clock.now().addingSeconds(-120))};
        conversation.viewMode = Conversation::ConversationViewMode::threaded;
        vm.setCurrentConversation(conversation);
    }

    // Builds a fresh view for one message. The expanded flag is fixed by the caller here, so a
    // click on the indicator is seen as a signal and the test builds a second view for the other
    // state.
    std::unique_ptr<ThreadedMessageView> view(const Message& message, bool expanded) {
        return std::make_unique<ThreadedMessageView>(vm, theme, BlockViewContext{.theme = &theme}, message,
                                                     expanded, h.clock);
    }

    // The accent is resolved through the theme in use, so the comparisons hold whatever accent
    // that is.
    QColor accent() const { return theme.resolve(theme.palette().effectiveAccent()); }

    test::ViewModelHarness h;
    ChatViewModel& vm = h.start();
    ThemeManager theme{h.defaults};
    Conversation conversation;
};

TEST_F(ThreadedViewTest, TheIndicatorBadgeAndChildrenFollowTheMessage) {
    const Message plain = Message::make(Message::Role::user, QStringLiteral("plain"));
    // A message with no children and no thread has no indicator to click.
    EXPECT_EQ(view(plain, false)->indicator(), nullptr);

    const auto collapsed = view(conversation.messages[0], false);
    ASSERT_NE(collapsed->expandButton(), nullptr);
    EXPECT_EQ(collapsed->expandButton()->glyph()->symbol(), QStringLiteral("chevron.right"));
    EXPECT_TRUE(collapsed->nestedViews().isEmpty());
    EXPECT_EQ(collapsed->threadBadgeName()->text(), QStringLiteral("Refactor"));
    EXPECT_EQ(collapsed->threadColor(), QColor(255, 136, 0));
    // The spy has to exist before the click, since it records only what is emitted after it is
    // connected.
    QSignalSpy toggles(collapsed.get(), &ThreadedMessageView::toggleExpandRequested);
    collapsed->show();
    QTest::mouseClick(collapsed->expandButton(), Qt::LeftButton);
    EXPECT_EQ(toggles.size(), 1);

    // Expanded: the children earliest first, one level only.
    const auto expanded = view(conversation.messages[0], true);
    EXPECT_EQ(expanded->expandButton()->glyph()->symbol(), QStringLiteral("chevron.down"));
    ASSERT_EQ(expanded->nestedViews().size(), 2);
    EXPECT_EQ(expanded->nestedViews()[0]->message().content, QStringLiteral("early child"));
    EXPECT_EQ(expanded->nestedViews()[1]->message().content, QStringLiteral("late child"));
    // late has a child of its own, so it gets an indicator, but it starts collapsed and builds no
    // view for grandchild.
    ThreadedMessageView* late = expanded->nestedViews()[1];
    EXPECT_FALSE(late->isExpanded());
    ASSERT_NE(late->expandButton(), nullptr);
    EXPECT_TRUE(late->nestedViews().isEmpty());

    // A thread that is not recorded: a dot in the accent and no name. One
    // without a name: "Thread". A tool or system message is the assistant's.
    EXPECT_EQ(late->threadBadgeName(), nullptr);
    EXPECT_EQ(late->threadColor(), accent());
    EXPECT_EQ(expanded->nestedViews()[0]->threadBadgeName()->text(), QStringLiteral("Thread"));
    // early has the tool role, yet its author label reads as the assistant's.
    EXPECT_EQ(expanded->nestedViews()[0]->findChild<MessageContentView*>()->authorLabel()->text(),
              QStringLiteral("Assistant"));
}

TEST_F(ThreadedViewTest, TheMenuStartsThreadsAndNamedBranches) {
    const auto root = view(conversation.messages[0], true);
    // Made without a parent, so the test owns the menu and deletes it.
    std::unique_ptr<QMenu> menu(root->makeContextMenu(nullptr));
    QStringList entries;
    for (const QAction* action : menu->actions()) {
        entries.append(action->text());
    }
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Create Thread"), QStringLiteral("Create Branch"),
                                    QStringLiteral("Show All Messages")}));
    const Message plain = Message::make(Message::Role::user, QStringLiteral("plain"));
    // A message without a thread has two entries: Show All Messages is the one left out.
    EXPECT_EQ(std::unique_ptr<QMenu>(view(plain, false)->makeContextMenu(nullptr))->actions().size(), 2);

    QSignalSpy threads(root.get(), &ThreadedMessageView::createThreadRequested);
    QSignalSpy branches(root.get(), &ThreadedMessageView::createBranchRequested);
    QSignalSpy selections(root.get(), &ThreadedMessageView::selectThreadRequested);
    menu->actions()[0]->trigger();
    ASSERT_EQ(threads.size(), 1);
    // The first signal argument is the id of the message the thread starts from.
    EXPECT_EQ(threads[0][0].value<QUuid>(), conversation.messages[0].id);
    menu->actions()[2]->trigger();
    ASSERT_EQ(selections.size(), 1);
    // An empty optional is the request to show all messages, as opposed to the id of one thread.
    EXPECT_FALSE(selections[0][0].value<std::optional<QUuid>>().has_value());

    // The branch dialog: disabled while empty, a single space is a name.
    menu->actions()[1]->trigger();
    BranchCreationDialog* dialog = root->branchDialog();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->createButton()->isEnabled());
    QTest::keyClicks(dialog->nameField(), QStringLiteral(" "));
    EXPECT_TRUE(dialog->createButton()->isEnabled());
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    ASSERT_EQ(branches.size(), 1);
    // The name goes out exactly as typed, with the single space untrimmed.
    EXPECT_EQ(branches[0][1].toString(), QStringLiteral(" "));
    EXPECT_FALSE(dialog->isVisible());
    // The field is cleared on creation, so the next branch starts from an empty name and a
    // disabled button.
    EXPECT_TRUE(dialog->nameField()->text().isEmpty());

    // A nested child's actions reach the same owner.
    root->nestedViews()[0]->makeContextMenu(root.get())->actions()[0]->trigger();
    // The count is 2 because the spy still holds root's own request from above. Nested view 0 is
    // early, the earliest child, which is messages[2].
    ASSERT_EQ(threads.size(), 2);
    EXPECT_EQ(threads[1][0].value<QUuid>(), conversation.messages[2].id);
}

TEST_F(ThreadedViewTest, TheNavigatorListsThreadsAndBranchesAndPicksTheActiveOne) {
    ThreadNavigationView navigator(vm, theme, h.clock);
    ASSERT_EQ(navigator.threadRows().size(), 3);
    ASSERT_EQ(navigator.branchRows().size(), 1);
    ASSERT_NE(navigator.branchesHeading(), nullptr);
    for (const ThreadRow* row : navigator.threadRows()) {
        EXPECT_FALSE(row->isActive());
    }
    // Rows follow the order of conversation.threads: ages of 7200, 30 and 90000 seconds are in no
    // sorted order, so sorting the rows would break these positions.
    EXPECT_EQ(navigator.threadRows()[0]->dotColor(), QColor(255, 136, 0));
    // No colour: blue; an unreadable one: the accent.
    EXPECT_EQ(navigator.threadRows()[1]->dotColor(), QColor(0, 0x7A, 0xFF));
    EXPECT_EQ(navigator.threadRows()[1]->nameLabel()->text(), QStringLiteral("Thread"));
    EXPECT_EQ(navigator.threadRows()[2]->dotColor(), accent());
    EXPECT_EQ(navigator.threadRows()[0]->ageLabel()->text(), QStringLiteral("Created 2 hours ago"));
    EXPECT_EQ(navigator.threadRows()[1]->ageLabel()->text(), QStringLiteral("Created 30 seconds ago"));

    // Ages move on each minute.
    h.clock.advance(60s);
    // 30 seconds plus the 60 just advanced is 90, and only whole minutes count, hence 1 minute.
    EXPECT_EQ(navigator.threadRows()[1]->ageLabel()->text(), QStringLiteral("Created 1 minute ago"));

    navigator.show();
    QTest::mouseClick(navigator.threadRows()[1], Qt::LeftButton);
    EXPECT_EQ(vm.currentConversation()->activeThreadId, conversation.threads[1].id);
    // The rows are asked for again after the click instead of being held from before, so the test
    // also holds if the list is rebuilt.
    ASSERT_EQ(navigator.threadRows().size(), 3);
    EXPECT_TRUE(navigator.threadRows()[1]->isActive());
    EXPECT_FALSE(navigator.threadRows()[0]->isActive());
    // Clicking the active row again keeps it active.
    QTest::mouseClick(navigator.threadRows()[1], Qt::LeftButton);
    EXPECT_TRUE(navigator.threadRows()[1]->isActive());

    // Without a conversation only the title is left.
    vm.setCurrentConversation(std::nullopt);
    EXPECT_TRUE(navigator.threadRows().isEmpty());
    // The headings go with the rows, so callers must expect null from threadsHeading() here.
    EXPECT_EQ(navigator.threadsHeading(), nullptr);
}

// Each amount is rounded down to the largest unit that fits at least once: 3599 seconds is 59
// minutes, 14 days is 2 weeks and 800 days is 2 years. One takes the singular.
TEST(ElapsedText, NamesTheLargestWholeUnit) {
    const Date now = Date::fromReferenceSeconds(1e8);
    // The last case lies 50 seconds in the future and is held at zero instead of giving a negative
    // amount.
    const std::pair<double, const char*> cases[] = {
        {0, "0 seconds"},         {1, "1 second"},    {59, "59 seconds"},    {60, "1 minute"},
        {3599, "59 minutes"},     {7200, "2 hours"},  {86400 * 3, "3 days"}, {86400 * 14, "2 weeks"},
        {86400 * 800, "2 years"}, {-50, "0 seconds"},
    };
    for (const auto& [ago, text] : cases) {
        EXPECT_EQ(elapsedText(now.addingSeconds(-ago), now), QString::fromLatin1(text)) << ago;
    }
}

} // namespace
} // namespace tolva
