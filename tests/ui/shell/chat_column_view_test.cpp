/*
 * Drives a real chat column with key presses, clicks and view model changes, and checks what is
 * then shown and stored. Two table tests call static rules directly: which content is chosen, and
 * whether a tool call has newly completed. The other tests share a fixture whose harness supplies
 * the view model, defaults and clock, with the column built last on top of them. They usually
 * select a conversation, change one thing and look at the widgets at once, so changes must reach
 * the view without a turn of the event loop. Where time matters, the harness clock is moved by
 * hand.
 */
#include "brain/brain_config.h"
#include "engine/chat_view_model_harness.h"
#include "support/fake_speech_output.h"
#include "support/qt_printers.h"
#include "ui/chat/agent_mode_context_bar.h"
#include "ui/chat/assistant_action_bar.h"
#include "ui/chat/chat_input_view.h"
#include "ui/chat/error_banner.h"
#include "ui/chat/input_text_view.h"
#include "ui/chat/message_list_view.h"
#include "ui/chat/message_row.h"
#include "ui/chat/mode_select_card.h"
#include "ui/chat/native_text_input_container.h"
#include "ui/chat/send_gate.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/chat_column_view.h"
#include "ui/shell/chat_content_area.h"
#include "ui/shell/composer_section.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/view_mode_bar.h"
#include "ui/statusbar/status_bar_view.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace tolva {
namespace {

using Content = ChatContentArea::Content;
using Status = ToolCallStatus::ToolRunStatus;
using ViewMode = Conversation::ConversationViewMode;

// Takes the place of the haptic output and keeps each pattern in the order played, repeats
// included, so a test can count how often one was asked for.
class RecordingPerformer final : public HapticFeedbackPerformer {
public:
    void perform(HapticPattern pattern) override { played.push_back(pattern); }
    long count(HapticPattern pattern) const { return std::ranges::count(played, pattern); }
    std::vector<HapticPattern> played;
};

// Each call makes a separate conversation with the same title, so two calls with an empty list
// still count as a switch from one conversation to another.
Conversation conversationWith(QList<Message> messages) {
    Conversation conversation = Conversation::make(QStringLiteral("New Conversation"));
    conversation.messages = std::move(messages);
    return conversation;
}

// Only the id and status vary. The tool name is the same for all, so it cannot influence the
// comparison of two lists.
ToolCallStatus call(const QString& id, Status status) {
    ToolCallStatus tool;
    tool.id = id;
    tool.name = QStringLiteral("read_file");
    tool.status = status;
    return tool;
}

// The order of the rules matters. A missing conversation wins over the timeline request, and so
// does an empty one, unless an answer is streaming in: with "Hel" arriving, the empty conversation
// counts as having content, and the timeline flag then decides between timeline and message list.
TEST(ChatContentAreaTest, PicksTheFirstViewWhoseRuleApplies) {
    const Conversation empty = conversationWith({});
    const Conversation talked = conversationWith({Message::make(Message::Role::user, QStringLiteral("Hi"))});
    struct Case {
        const char* name;
        std::optional<Conversation> conversation;
        QString streaming;
        bool timeline;
        Content expected;
    };
    const Case cases[] = {
        {"no conversation, timeline asked", std::nullopt, QString(), true, Content::noSelection},
        {"empty conversation", empty, QString(), false, Content::emptyConversation},
        {"empty conversation, timeline asked", empty, QString(), true, Content::emptyConversation},
        {"first answer streaming in", empty, QStringLiteral("Hel"), false, Content::messageList},
        {"first answer streaming, timeline", empty, QStringLiteral("Hel"), true, Content::timeline},
        {"messages", talked, QString(), false, Content::messageList},
        {"messages, timeline", talked, QString(), true, Content::timeline},
    };
    for (const Case& c : cases) {
        // Names the table row in a failure message, since the rows share one EXPECT.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatContentArea::choose(c.conversation, c.streaming, c.timeline), c.expected);
    }
}

// The rule needs a call that is completed in the new list and was not completed in the old one. A
// call unknown before counts when it arrives completed, while one completed in both lists does
// not, even if another call starts beside it. Failed and cancelled calls never count, and an
// emptied list has nothing to report.
TEST(ChatColumnHapticsTest, OnlyCallsThatNewlyCompleteCount) {
    struct Case {
        const char* name;
        QList<ToolCallStatus> before;
        QList<ToolCallStatus> after;
        bool expected;
    };
    const Case cases[] = {
        {"two complete together",
         {call("a", Status::running), call("b", Status::running)},
         {call("a", Status::completed), call("b", Status::completed)},
         true},
        {"running to failed", {call("a", Status::running)}, {call("a", Status::failed)}, false},
        {"cancelled", {call("a", Status::running)}, {call("a", Status::cancelled)}, false},
        {"already completed",
         {call("a", Status::completed)},
         {call("a", Status::completed), call("b", Status::running)},
         false},
        {"a new call arriving completed", {}, {call("a", Status::completed)}, true},
        {"cleared", {call("a", Status::completed)}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatColumnView::hasNewlyCompletedCall(c.before, c.after), c.expected);
    }
}

// Member order is part of the setup: the view model comes from the harness, and the column is
// declared last because it is given references to the members above it. It is therefore also
// destroyed first, while they still exist.
class ChatColumnViewTest : public testing::Test {
protected:
    ChatColumnViewTest() {
        // Makes a plain Return in the editor a send request, which typeAndReturn() depends on.
        defaults.set(ChatInputView::kReturnToSendKey, true);
        column.resize(900, 640);
        column.show();
        // Handles the events pending from show(), so that tests start with a laid-out column.
        QCoreApplication::processEvents();
    }

    // Fills the list before choosing from it, so the current conversation is also a listed one.
    // The list then holds exactly this conversation, which lets a test check that a change reaches
    // both places.
    void select(const Conversation& conversation) {
        viewModel.setConversations({conversation});
        viewModel.setCurrentConversation(conversation);
    }
    InputTextView& editor() { return column.composerSection().composer().textField().textView(); }
    // Return only asks to send. Depending on the conversation and mode, the tests see it open the
    // mode card, open the spec bar or be refused.
    void typeAndReturn(const QString& text) {
        editor().setFocus();
        QTest::keyClicks(&editor(), text);
        QTest::keyClick(&editor(), Qt::Key_Return);
    }
    // isHidden() tells whether the widget itself is hidden, whatever its parents are, so this
    // checks the column's own decision about a bar. isVisible() would also be false under a hidden
    // parent.
    static bool shown(const QWidget& widget) { return !widget.isHidden(); }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    UserDefaults& defaults = harness.defaults;
    LayoutOptions options{defaults};
    MainWindowUIState state{defaults, harness.clock};
    ThemeManager theme{defaults};
    EventBus bus;
    RecordingPerformer performer;
    HapticHelper haptics{defaults, performer};
    test::FakeSpeechOutput speech;
    ChatColumnView column{ChatColumnDependencies{
        .viewModel = viewModel,
        .theme = theme,
        .state = state,
        .layoutOptions = options,
        .eventBus = bus,
        .clock = harness.clock,
        .haptics = haptics,
        .speech = &speech,
    }};
};

TEST_F(ChatColumnViewTest, WithoutAConversationShowsTheNoSelectionStateAndNoViewModeBar) {
    viewModel.setCurrentConversation(std::nullopt);
    // The timeline is asked for from the start and stays on through the next steps, so each change
    // of content up to the timeline comes from the conversation or the streaming text.
    state.setShowTimeline(true);
    EXPECT_EQ(column.contentArea().content(), Content::noSelection);
    // Besides the recorded choice, the page actually on display has to match it.
    EXPECT_EQ(column.contentArea().currentWidget(), column.contentArea().page(Content::noSelection));
    EXPECT_FALSE(shown(column.viewModeBar()));

    select(conversationWith({}));
    EXPECT_EQ(column.contentArea().content(), Content::emptyConversation);
    // Streaming text alone moves the still empty conversation on to the timeline requested above.
    viewModel.setStreamingContent(QStringLiteral("Thinking it over"));
    EXPECT_EQ(column.contentArea().content(), Content::timeline);
    state.setShowTimeline(false);
    EXPECT_EQ(column.contentArea().currentWidget(), &column.messageList());
}

TEST_F(ChatColumnViewTest, TheViewModeBarNeedsAThreadOrABranchAndItsChoiceIsStored) {
    Conversation talked = conversationWith({Message::make(Message::Role::user, QStringLiteral("Hi"))});
    // A stored threaded mode is not enough: without a thread, the bar stays hidden and the plain
    // message list is shown.
    talked.viewMode = ViewMode::threaded;
    select(talked);
    EXPECT_FALSE(shown(column.viewModeBar()));
    EXPECT_EQ(column.contentArea().content(), Content::messageList);

    talked.viewMode = ViewMode::linear;
    // A single thread rooted at the only message is enough to bring the bar up.
    talked.threads.append(
        MessageThread{.id = QUuid::createUuid(), .rootMessageId = talked.messages.front().id});
    select(talked);
    ASSERT_TRUE(shown(column.viewModeBar()));
    EXPECT_TRUE(column.viewModeBar().option(ViewMode::linear)->isChecked());

    column.viewModeBar().option(ViewMode::branched)->click();
    EXPECT_EQ(viewModel.currentConversation()->viewMode, ViewMode::branched);
    ASSERT_EQ(viewModel.conversations().size(), 1);
    // The choice has to reach the listed copy too, not just the current conversation.
    EXPECT_EQ(test::listedConversations(viewModel).front().viewMode, ViewMode::branched);

    column.viewModeBar().threadNavigationButton()->click();
    EXPECT_TRUE(state.showThreadNavigation());
    column.viewModeBar().threadNavigationButton()->click();
    EXPECT_FALSE(state.showThreadNavigation());
}

TEST_F(ChatColumnViewTest, ZenModeKeepsOnlyTheContentAndTheComposer) {
    // Checked first, so that the bars being hidden below can only be due to zen mode.
    EXPECT_TRUE(shown(column.topBars()));
    EXPECT_TRUE(shown(column.statusBar()));
    options.setZenMode(true);
    EXPECT_FALSE(shown(column.topBars()));
    EXPECT_FALSE(shown(column.statusBar()));
    EXPECT_TRUE(column.composerSection().isVisible());

    options.setZenMode(false);
    // The status bar has its own setting. Leaving zen mode brings back the top bars but must not
    // override that setting.
    options.setStatusBarVisible(false);
    EXPECT_TRUE(shown(column.topBars()));
    EXPECT_FALSE(shown(column.statusBar()));
    // The column is 900 wide, so the composer has to keep to its own maximum instead of simply
    // filling the space.
    EXPECT_LE(column.composerSection().width(), ChatColumnView::kComposerMaxWidth);
}

// The second error replaces the first with no clearing in between and still plays, so it is the
// change to a new message that counts, not the banner appearing. Three changes, the last to no
// message, give two haptics.
TEST_F(ChatColumnViewTest, ANewErrorPlaysTheErrorHapticAndClearingItPlaysNone) {
    viewModel.setErrorMessage(QStringLiteral("The stream broke off."));
    viewModel.setErrorMessage(QStringLiteral("Another failure."));
    viewModel.setErrorMessage(std::nullopt);
    EXPECT_EQ(performer.count(HapticPattern::generic), 2);
    EXPECT_FALSE(shown(column.errorBanner()));
}

TEST_F(ChatColumnViewTest, TheSettingsNotificationAsksForSettingsWhateverIsShown) {
    // With no conversation selected, the request must still be heard by the column itself, not by
    // a view that exists only beside a chat.
    viewModel.setCurrentConversation(std::nullopt);
    bus.post(AppNotification::kOpenSettings);
    EXPECT_TRUE(state.showSettings());
}

TEST_F(ChatColumnViewTest, TheFirstReturnOpensTheModeCardAndSwitchingConversationsClosesIt) {
    select(conversationWith({}));
    typeAndReturn(QStringLiteral("Explain the build"));
    EXPECT_TRUE(state.showModeSelectModal());
    EXPECT_TRUE(shown(column.composerSection().modeCard()));
    // Return opened the card instead of sending, so the text must still be there as the draft.
    EXPECT_EQ(viewModel.userInput(), QStringLiteral("Explain the build"));

    select(conversationWith({}));
    EXPECT_FALSE(state.showModeSelectModal());
    EXPECT_FALSE(shown(column.composerSection().modeCard()));
    // Switching closes the card but leaves the draft alone.
    EXPECT_EQ(viewModel.userInput(), QStringLiteral("Explain the build"));
}

TEST_F(ChatColumnViewTest, ARefusedSendShowsTheBannerAndKeepsTheText) {
    // No provider is configured in this home, so the view model refuses.
    Conversation talked = conversationWith({Message::make(Message::Role::user, QStringLiteral("Hi"))});
    // This conversation already has a message, unlike the empty one for which Return opens the
    // mode card.
    select(talked);
    viewModel.setAgentMode(AgentMode::plan);
    typeAndReturn(QStringLiteral("Once more"));
    ASSERT_TRUE(viewModel.errorMessage().has_value());
    EXPECT_TRUE(shown(column.errorBanner()));
    EXPECT_EQ(viewModel.userInput(), QStringLiteral("Once more"));
    // Nothing was sent, so there must be nothing to undo.
    EXPECT_FALSE(shown(column.composerSection().undoSendBar()));
}

TEST_F(ChatColumnViewTest, SpecModeAsksForContextFreshEachTime) {
    select(conversationWith({Message::make(Message::Role::user, QStringLiteral("Hi"))}));
    viewModel.setAgentMode(AgentMode::spec);
    typeAndReturn(QStringLiteral("Add a cache"));
    SpecContextBar& bar = column.composerSection().specBar();
    ASSERT_TRUE(shown(bar));
    bar.platformField()->setText(QStringLiteral("Linux"));
    // Closing the bar drops the request for context but leaves "Add a cache" in the editor. That
    // is why the next Return, with nothing typed, can ask again.
    bar.closeButton()->click();
    EXPECT_FALSE(state.showSpecQuestionsModal());
    EXPECT_FALSE(shown(bar));

    QTest::keyClick(&editor(), Qt::Key_Return);
    ASSERT_TRUE(shown(bar));
    // "Linux" from the first round must not reappear when the bar opens a second time.
    EXPECT_TRUE(bar.platformField()->text().isEmpty());
}

TEST_F(ChatColumnViewTest, ShiftTabCyclesTheModeWithItsToast) {
    viewModel.setAgentMode(AgentMode::spec);
    editor().setFocus();
    // Qt reports Shift+Tab as Key_Backtab with the shift modifier, not as Key_Tab.
    QTest::keyClick(&editor(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(viewModel.agentMode(), AgentMode::plan);
    EXPECT_TRUE(shown(column.composerSection().modeToast()));
    EXPECT_EQ(state.modeToastText(), QStringLiteral("Switched to Plan mode"));
    // The UI state was built on the harness clock, so advancing it by the toast's duration ends
    // the toast without a real wait.
    harness.clock.advance(MainWindowUIState::kModeToastDuration);
    EXPECT_FALSE(shown(column.composerSection().modeToast()));
}

TEST_F(ChatColumnViewTest, AnAnswersSpeakButtonReadsItThroughTheColumnsSpeaker) {
    // The store is shared by the whole process, so the earlier configuration is kept in order to
    // put it back after the click.
    BrainConfigStore& brain = BrainConfigStore::shared();
    const BrainConfig before = brain.current();
    BrainConfig voiceOn = before;
    voiceOn.ttsEnabled = true;
    // Speech is switched on before the conversation is selected, so the answer's row is made with
    // it already enabled.
    brain.save(voiceOn);
    select(conversationWith({Message::make(Message::Role::user, QStringLiteral("Say hi")),
                             Message::make(Message::Role::assistant, QStringLiteral("Hi *there*"))}));

    MessageRow* answer = nullptr;
    for (const RowKey& key : column.messageList().column().rows()) {
        // The list may hold rows of other kinds, for which qobject_cast gives null. Of the message
        // rows, only the assistant's is wanted.
        auto* row = qobject_cast<MessageRow*>(column.messageList().rowWidget(key));
        if (row && row->message().role == Message::Role::assistant) {
            answer = row;
        }
    }
    ASSERT_NE(answer, nullptr);
    // Hovering comes first because the action bar with the speak button is looked up for a hovered
    // row. The pointer checks after it guard the click.
    answer->setHovered(true);
    ASSERT_NE(answer->actionBar(), nullptr);
    ASSERT_NE(answer->actionBar()->speakButton(), nullptr);
    QTest::mouseClick(answer->actionBar()->speakButton(), Qt::LeftButton);
    brain.save(before);
    // The speaker receives the answer's text once and exactly as written, asterisks included.
    EXPECT_EQ(speech.spoken, QStringList{QStringLiteral("Hi *there*")});
}

} // namespace
} // namespace tolva
