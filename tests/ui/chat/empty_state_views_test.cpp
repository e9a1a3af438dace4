/*
 * Checks the screens shown when no conversation is selected and when there is nothing in one yet.
 * The first follows a live view model, so its test clicks the button and reads the changed symbol
 * and headline from the same widget. Both are also squeezed into a short window to prove that
 * their content scrolls.
 */
#include "engine/chat_view_model_harness.h"
#include "support/font_coverage.h"
#include "support/qt_printers.h"
#include "ui/chat/empty_state_views.h"
#include "ui/kit/theme_manager.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

class EmptyStateViewsTest : public testing::Test {
protected:
    // Order matters: the view model comes from the harness and the theme uses its defaults, so the
    // harness is built first and destroyed last.
    test::ViewModelHarness h;
    ChatViewModel& vm = h.start();
    ThemeManager theme{h.defaults};
};

TEST_F(EmptyStateViewsTest, TheNoSelectionInvitationDependsOnWhetherConversationsExist) {
    // Both are cleared before the widget is built, so it starts from the invitation for an empty
    // list.
    vm.setConversations({});
    vm.setCurrentConversation(std::nullopt);
    NoSelectionEmptyState state(vm, theme);
    EXPECT_EQ(state.symbolLabel()->property("symbol").toString(), QStringLiteral("square.and.pencil"));
    EXPECT_EQ(state.headlineLabel()->text(), QStringLiteral("No conversations yet"));
    EXPECT_EQ(state.newChatButton()->accessibleName(), QStringLiteral("New chat"));
    EXPECT_TRUE(state.newChatButton()->shortcut().isEmpty());

    state.show();
    QTest::mouseClick(state.newChatButton(), Qt::LeftButton);
    EXPECT_EQ(vm.conversations().size(), 1);
    ASSERT_TRUE(vm.currentConversation().has_value());
    EXPECT_EQ(state.symbolLabel()->property("symbol").toString(),
              QStringLiteral("bubble.left.and.bubble.right"));
    EXPECT_EQ(state.headlineLabel()->text(), QStringLiteral("Select a conversation or start a new one"));
    // The property holds the symbol's name and the text holds the characters drawn for it; an
    // empty result means that some font can draw each of them.
    EXPECT_TRUE(test::charactersNoFontDraws(state.symbolLabel()->text()).isEmpty())
        << state.symbolLabel()->text().toStdString();
}

TEST_F(EmptyStateViewsTest, BothStatesScrollInAShortWindow) {
    const std::unique_ptr<QWidget> views[] = {
        std::unique_ptr<QWidget>(EmptyStateViews::noSelectionEmptyState(vm, theme)),
        std::unique_ptr<QWidget>(EmptyStateViews::emptyStateView(theme)),
    };
    for (const std::unique_ptr<QWidget>& view : views) {
        auto* scroll = qobject_cast<QScrollArea*>(view.get());
        ASSERT_NE(scroll, nullptr);
        scroll->resize(500, 120);
        scroll->show();
        // Lets the layout settle at the new size; the scroll range is read only after that.
        QCoreApplication::processEvents();
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    }
    const auto* question = views[1]->findChild<QLabel*>(QStringLiteral("emptyStateQuestion"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("What can Tolva help with?"));
}

} // namespace
} // namespace tolva
