/*
 * Builds the whole content view, takes the mode card out of its composer and compares the footer
 * text as the send key setting changes. The setting is written straight to the defaults store, and
 * the card must pick it up without being rebuilt.
 */
#include "engine/chat_view_model_harness.h"
#include "ui/chat/chat_input_view.h"
#include "ui/chat/mode_select_card.h"
#include "ui/shell/chat_column_view.h"
#include "ui/shell/composer_section.h"
#include "ui/shell/content_view.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

// The mode card's hint names the key that confirms, which is the composer's
// send key: Ctrl+Return unless the user chose Return, and it follows that choice.
TEST(ModeCardHint, TheHintNamesTheKeysThatConfirmUnderTheUsersKeySetting) {
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    LayoutOptions options{harness.defaults};
    MainWindowUIState state{harness.defaults, harness.clock};
    ThemeManager theme{harness.defaults};
    EventBus bus;
    ContentView view{ContentViewDependencies{.viewModel = viewModel,
                                             .themeManager = theme,
                                             .layoutOptions = options,
                                             .state = state,
                                             .eventBus = bus,
                                             .clock = harness.clock}};
    // A reference to the card inside the live view, so every later check reads the same object.
    const ModeSelectCard& card = view.chatColumn().composerSection().modeCard();

    // Nothing has been stored yet, so this is the text for a missing key.
    EXPECT_EQ(card.footer(),
              QStringLiteral("Switch anytime \u2014 \u21E7\u21E5 cycles modes, Ctrl+\u23CE confirms"));
    harness.defaults.set(ChatInputView::kReturnToSendKey, true);
    EXPECT_EQ(card.footer(),
              QStringLiteral("Switch anytime \u2014 \u21E7\u21E5 cycles modes, \u23CE confirms"));
    // A stored false has to read the same as the missing key did at the start.
    harness.defaults.set(ChatInputView::kReturnToSendKey, false);
    EXPECT_EQ(card.footer(), ModeSelectCard::footerText(false));
}

} // namespace
} // namespace tolva
