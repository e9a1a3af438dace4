/*
 * Builds one instance of each chat view that has buttons under test, then walks a table saying
 * which buttons carry the shrinking press effect and which carry none. For buttons whose view was
 * given the harness's manual clock, it also plays a press and a release and reads the scale after
 * advancing that clock. The views are set up first, because some buttons exist only in a certain
 * state, such as a hovered row or a row being edited.
 */
#include "engine/chat_view_model_harness.h"
#include "ui/chat/agent_mode_context_bar.h"
#include "ui/chat/clarifying_question_grid.h"
#include "ui/chat/code_block_view.h"
#include "ui/chat/message_list_placeholders.h"
#include "ui/chat/message_row.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/mode_select_card.h"
#include "ui/chat/send_gate.h"
#include "ui/chat/stream_error_banner.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"

#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

// A gate state that holds nothing: no modal is ever open, each conversation counts as already
// asked for its mode, and the setters drop their argument. It is enough here because the gate is
// needed only to construct the undo bar.
class NoGateState final : public SendGateState {
public:
    bool showModeSelectModal() const override { return false; }
    void setShowModeSelectModal(bool) override {}
    bool showSpecQuestionsModal() const override { return false; }
    void setShowSpecQuestionsModal(bool) override {}
    bool isModePrompted(const QUuid&) const override { return true; }
    void noteModePrompted(const QUuid&) override {}
    void showModeToast(AgentMode) override {}
};

// Looks through all descendants by object name and gives null when none matches. The table loop
// asserts on null, so a renamed button fails with its case name instead of crashing.
QAbstractButton* toolButton(const QWidget& view, const QString& name) {
    return view.findChild<QToolButton*>(name);
}

class ButtonPressStyleTest : public testing::Test {
protected:
    // Hands the rows the harness's clock, so their press feedback moves only when the test
    // advances it.
    MessageRowEnvironment environment() {
        return MessageRowEnvironment{
            .theme = theme, .viewModel = viewModel, .blocks = {}, .clock = harness.clock};
    }

    // Starts from the standard services and replaces the two that would tie the test to real time
    // or to stored settings. The pointers refer to fixture members, which outlive the views
    // because those are locals of the test body.
    CodeBlockServices codeServices() {
        CodeBlockServices services = CodeBlockServices::standard();
        services.clock = &harness.clock;
        services.defaults = &harness.defaults;
        return services;
    }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
};

// Which buttons of the chat views answer a press by shrinking, and which stay
// plain. Where a view is given a clock, the feedback runs on that clock.
TEST_F(ButtonPressStyleTest, TheNamedButtonsCarryThePressStyleAndTheOthersStayPlain) {
    ModeSelectCard modeCard(theme, AgentMode::plan);
    SpecContextBar specBar(theme);
    NoGateState gateState;
    SendGate gate(viewModel, gateState);
    UndoSendBar undoBar(viewModel, gate, theme);
    StreamErrorView streamError(theme, u"boom"_s, std::nullopt, nullptr, harness.clock);
    CodeBlockView code(theme,
                       {.language = u"sh"_s, .code = u"ls"_s, .filePath = u"/tmp/a.sh"_s, .blockId = u"b1"_s},
                       codeServices());
    MessageRow userRow(Message::make(Message::Role::user, u"Hello"_s), AgentMode::plan, environment());
    // Starting in the editing state gives this row its save and cancel buttons from construction.
    // The other user row stays out of editing so that its edit button can be tested.
    auto editing =
        std::make_shared<MessageRowState>(MessageRowState{.isEditing = true, .editText = u"Hello"_s});
    MessageRow editingRow(Message::make(Message::Role::user, u"Hello"_s), AgentMode::plan, environment(),
                          editing);
    MessageRow assistantRow(Message::make(Message::Role::assistant, u"Which?\nA. one\nB. two"_s),
                            AgentMode::plan, environment());
    // The action bar exists only while the pointer is over the row.
    assistantRow.setHovered(true);
    // The option buttons need both a text with a question and options and the mark of the latest
    // answer. The two assertions below guard the indexing of the option list in the table.
    assistantRow.setLatestAnswer(true);
    ASSERT_NE(assistantRow.questionGrid(), nullptr);
    ASSERT_EQ(assistantRow.questionGrid()->optionButtons().size(), 2);

    struct Case {
        const char* name;
        QAbstractButton* button;
        bool styled;
        // False for a styled button means that only the presence of the effect is checked, because
        // its view was built without the manual clock and the test cannot drive its animation.
        bool onManualClock;
    };
    // The table takes raw pointers at this point, so the rows must already be in their final
    // state: a later hover change, for example, would drop the action bar that several entries
    // point into.
    const Case cases[] = {
        {"mode row plan", modeCard.row(AgentMode::plan), true, false},
        {"mode row spec", modeCard.row(AgentMode::spec), true, false},
        {"mode card close", modeCard.closeButton(), true, false},
        {"spec bar skip", specBar.skipButton(), true, false},
        {"spec bar continue", specBar.continueButton(), true, false},
        {"spec bar close", specBar.closeButton(), true, false},
        {"undo send", undoBar.undoButton(), true, false},
        {"stream error retry", streamError.retryButton(), true, true},
        {"stream error dismiss", streamError.dismissButton(), false, false},
        {"stream error details", streamError.detailsToggle(), false, false},
        {"code run", toolButton(code, u"CodeBlockRun"_s), true, true},
        {"code open", toolButton(code, u"CodeBlockOpen"_s), true, true},
        {"code copy", toolButton(code, u"CodeBlockCopy"_s), true, true},
        {"code reject", toolButton(code, u"CodeBlockReject"_s), true, true},
        {"code apply", toolButton(code, u"CodeBlockApply"_s), true, true},
        {"code undo", toolButton(code, u"CodeBlockUndo"_s), false, false},
        {"message edit", userRow.editButton(), true, true},
        {"message save and resend", editingRow.saveButton(), true, true},
        {"message edit cancel", editingRow.cancelButton(), false, false},
        {"question option A", assistantRow.questionGrid()->optionButtons()[0], true, true},
        {"question option B", assistantRow.questionGrid()->optionButtons()[1], true, true},
        {"answer thumbs up", assistantRow.actionBar()->thumbsUpButton(), true, true},
        {"answer thumbs down", assistantRow.actionBar()->thumbsDownButton(), true, true},
        {"answer copy", assistantRow.actionBar()->copyButton(), true, true},
        {"answer copy as markdown", assistantRow.actionBar()->copyMarkdownButton(), true, true},
        {"answer regenerate", assistantRow.actionBar()->regenerateButton(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.button, nullptr);
        // The cast gives null both for no effect and for an effect of another type, so a styled
        // button needs precisely this class.
        auto* style = qobject_cast<ScaleButtonStyle*>(c.button->graphicsEffect());
        if (!c.styled) {
            // A plain button must have no graphics effect at all, not just a different one.
            EXPECT_EQ(c.button->graphicsEffect(), nullptr);
            continue;
        }
        ASSERT_NE(style, nullptr);
        if (c.onManualClock) {
            // The press is reported as the button reports it; hidden buttons
            // (the hover-only edit button) take no synthetic mouse events.
            Q_EMIT c.button->pressed();
            // One second is long enough for the scale to settle, so the end value can be compared
            // directly. Only pressed() and released() are emitted, never clicked(), so actions
            // tied to a click, such as running the code block, do not start.
            harness.clock.advance(std::chrono::seconds(1));
            EXPECT_DOUBLE_EQ(style->scale(), ScaleButtonStyle::kPressedScale);
            Q_EMIT c.button->released();
            harness.clock.advance(std::chrono::seconds(1));
            // Back at full size, which also shows that the release is animated on the same clock
            // as the press.
            EXPECT_DOUBLE_EQ(style->scale(), 1.0);
        }
    }
}

} // namespace
} // namespace tolva
