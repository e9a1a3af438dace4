/*
 * Checks the search inside the open conversation: how matches are counted and how the bar follows
 * the view model. Visibility and search text live in the view model, so the static toggle needs no
 * bar, and the widget shows, hides and recounts in response. Each way of closing must also clear
 * the text, or the next opening would start with an old search.
 */
#include "engine/chat_view_model_harness.h"
#include "support/qt_printers.h"
#include "ui/chat/conversation_search_bar.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/theme_manager.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

QList<Message> messages(std::initializer_list<const char*> contents) {
    QList<Message> list;
    for (const char* content : contents) {
        list.append(Message::make(Message::Role::user, QString::fromUtf8(content)));
    }
    return list;
}

// Counting goes on after the end of each match and adds up over the messages: "aa" in "aaaa" gives
// 2, not 3, and "ab" in "abab ABAB" gives 2 + 2 = 4. An empty search counts as 0, and case is
// ignored for accented letters too.
TEST(ConversationSearchBar, CountsOccurrencesIgnoringCaseWithoutOverlaps) {
    struct Case {
        const char* search;
        QList<Message> messages;
        int count;
    };
    const Case cases[] = {
        {"ab", messages({"abab ABAB"}), 4},
        {"aa", messages({"aaaa"}), 2},
        {" ", messages({"a b  c"}), 3},
        {"", messages({"anything"}), 0},
        {"x", {}, 0},
        {"\u00c9t\u00c9", messages({"\u00e9t\u00e9 et \u00c9T\u00c9", "no"}), 2},
        {"line", messages({"line one", "second line", "LINE"}), 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConversationSearchBar::matchCount(QString::fromUtf8(c.search), c.messages), c.count)
            << c.search;
    }
    EXPECT_EQ(ConversationSearchBar::matchLabelText(0), QStringLiteral("0 matches"));
    EXPECT_EQ(ConversationSearchBar::matchLabelText(1), QStringLiteral("1 match"));
    EXPECT_EQ(ConversationSearchBar::matchLabelText(12), QStringLiteral("12 matches"));
}

class ConversationSearchBarTest : public testing::Test {
protected:
    test::ViewModelHarness h;
    ChatViewModel& vm = h.start();
    ThemeManager theme{h.defaults};
};

TEST_F(ConversationSearchBarTest, TogglesFollowsTheTextAndEscapeCloses) {
    vm.setCurrentConversation(std::nullopt);
    QWidget window;
    ConversationSearchBar bar(vm, theme, &window);
    window.show();
    // The parent window is already shown, so this tells that the bar itself is hidden.
    EXPECT_FALSE(bar.isVisible());

    ConversationSearchBar::toggle(vm);
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.field()->placeholderText(), QStringLiteral("Search conversation..."));
    // Focus depends on the window becoming active, which the window system may confirm later.
    QTRY_VERIFY(bar.field()->hasFocus());
    // With no text typed there is no count to show, not even "0 matches".
    EXPECT_FALSE(bar.matchLabel()->isVisible());

    // No conversation: a search finds nothing, in red.
    QTest::keyClicks(bar.field(), QStringLiteral("ls"));
    EXPECT_EQ(vm.conversationSearchText(), QStringLiteral("ls"));
    EXPECT_EQ(bar.matchLabel()->text(), QStringLiteral("0 matches"));
    EXPECT_EQ(bar.matchLabel()->palette().color(QPalette::WindowText).red(), SystemColor::red().red());

    Conversation conversation = Conversation::make(QStringLiteral("c"), h.clock.now());
    conversation.messages = messages({"ls -la", "use LS"});
    // A change of conversation recounts the text already typed: one match in "ls -la" and one in
    // "use LS".
    vm.setCurrentConversation(conversation);
    EXPECT_EQ(bar.matchLabel()->text(), QStringLiteral("2 matches"));

    // Escape closes and clears, with the focus in the field.
    QTest::keyClick(bar.field(), Qt::Key_Escape);
    EXPECT_FALSE(vm.conversationSearchVisible());
    EXPECT_TRUE(vm.conversationSearchText().isEmpty());
    EXPECT_FALSE(bar.isVisible());

    // Two toggles open and close, and leave the text empty.
    ConversationSearchBar::toggle(vm);
    // Gives the closing toggle something to clear.
    vm.setConversationSearchText(QStringLiteral("x"));
    ConversationSearchBar::toggle(vm);
    EXPECT_FALSE(vm.conversationSearchVisible());
    EXPECT_TRUE(vm.conversationSearchText().isEmpty());

    ConversationSearchBar::toggle(vm);
    vm.setConversationSearchText(QStringLiteral("x"));
    QTest::mouseClick(bar.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(vm.conversationSearchVisible());
    EXPECT_TRUE(vm.conversationSearchText().isEmpty());
}

} // namespace
} // namespace tolva
