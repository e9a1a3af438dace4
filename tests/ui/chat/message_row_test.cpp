/*
 * Builds message rows against a real view model from the test harness and checks what a row shows
 * for a given role, text, agent mode and hover state. Long non-user texts start collapsed to a
 * preview, user texts become plain bubbles, and editing writes back to the stored conversation.
 * Rows add and drop their child widgets as their state changes, so the tests ask the row for a
 * widget again after a click or a setter instead of keeping the pointer. Clicks go through QTest,
 * which is why rows are sized and shown before use.
 */
#include "engine/chat_view_model_harness.h"
#include "ui/chat/clarifying_question_grid.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/message_row.h"
#include "ui/chat/tool_call_summary.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/theme_manager.h"

#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

QString linesOfText(int count, const QString& end = QString()) {
    QStringList lines;
    for (int i = 1; i <= count; ++i) {
        lines.append(u"line %1"_s.arg(i));
    }
    return lines.join(u'\n') + end;
}

// Member order matters here: the view model reference comes from starting the harness, and the
// theme reads the harness's defaults, so the harness has to be built first and destroyed last.
class MessageRowTest : public testing::Test {
protected:
    // A null `state` is the default for tests that do not care about it; tests that rebuild a row
    // pass the same shared state twice. The row is resized and shown because hidden widgets take
    // no synthetic clicks.
    std::unique_ptr<MessageRow> makeRow(const Message& message, AgentMode mode = AgentMode::plan,
                                        std::shared_ptr<MessageRowState> state = nullptr) {
        auto row = std::make_unique<MessageRow>(
            message, mode, MessageRowEnvironment{.theme = theme, .viewModel = viewModel, .blocks = {}},
            std::move(state));
        row->resize(600, 400);
        row->show();
        return row;
    }

    // A user message stored in the current conversation, so that edits land.
    Message storedUserMessage(const QString& text) {
        // The copy returned is equal to the stored one, so a row built from it can be matched with
        // the message in the conversation when an edit is saved.
        const Message message = Message::make(Message::Role::user, text);
        test::appendToCurrent(viewModel, {message});
        return message;
    }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
};

TEST_F(MessageRowTest, OnlyLongNonUserTextsCollapse) {
    struct Case {
        Message::Role role;
        QString text;
        bool collapses;
    };
    // The limit lies between 150 and 151 pieces. 150 lines stay whole, while 151 lines, or 150
    // lines plus a final line feed, collapse. The user case goes far past the limit to show that
    // the role alone exempts it.
    const Case cases[] = {
        {Message::Role::assistant, linesOfText(150), false},
        {Message::Role::assistant, linesOfText(151), true},
        // A trailing line feed counts one more piece.
        {Message::Role::assistant, linesOfText(150, u"\n"_s), true},
        {Message::Role::system, linesOfText(151), true},
        {Message::Role::user, linesOfText(400), false},
        {Message::Role::assistant, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(MessageRow::shouldAutoCollapse(Message::make(c.role, c.text)), c.collapses);
    }
    // An empty text still counts as one piece, in line with counting the line feeds and adding
    // one.
    EXPECT_EQ(MessageRow::lineCount(QString()), 1);
}

TEST_F(MessageRowTest, ThePreviewKeepsThirtyPiecesBlankOnesIncluded) {
    const QString text = u"a\n\n\nb\n"_s + linesOfText(200);
    const QString preview = MessageRow::collapsedPreview(text);
    EXPECT_EQ(MessageRow::lineCount(preview), 30);
    EXPECT_TRUE(preview.startsWith(u"a\n\n\nb\nline 1\n"_s));
    // The added line feed proves that the cut falls at the end of a whole line and that the
    // preview carries no ellipsis or line feed of its own. Without it, a cut inside a line would
    // pass as well.
    EXPECT_TRUE(text.startsWith(preview + u"\n"_s));
    EXPECT_EQ(MessageRow::collapsedPreview(u"short\ntext"_s), u"short\ntext"_s);
}

TEST_F(MessageRowTest, ALongAnswerStartsCollapsedAndTogglesBetweenPreviewAndWhole) {
    // 151 lines is the shortest numbered text that collapses by itself, so no explicit choice is
    // needed to start from the preview.
    const QString text = linesOfText(151);
    auto row = makeRow(Message::make(Message::Role::assistant, text));
    ASSERT_NE(row->markdownView(), nullptr);
    EXPECT_EQ(row->markdownView()->text(), MessageRow::collapsedPreview(text));
    ASSERT_NE(row->expandButton(), nullptr);
    EXPECT_EQ(row->expandButton()->accessibleName(), u"Show all 151 lines"_s);
    // The two buttons exclude each other: the row has the expand button while collapsed and the
    // collapse button while a long text is open. Both are fetched anew after each click, as the
    // clicked one is no longer offered.
    EXPECT_EQ(row->collapseButton(), nullptr);

    QTest::mouseClick(row->expandButton(), Qt::LeftButton);
    EXPECT_EQ(row->markdownView()->text(), text);
    EXPECT_EQ(row->expandButton(), nullptr);
    ASSERT_NE(row->collapseButton(), nullptr);

    QTest::mouseClick(row->collapseButton(), Qt::LeftButton);
    EXPECT_EQ(row->markdownView()->text(), MessageRow::collapsedPreview(text));
    EXPECT_NE(row->expandButton(), nullptr);
}

TEST_F(MessageRowTest, AnExplicitChoiceOutlivesTheRowAndTheTextLength) {
    auto state = std::make_shared<MessageRowState>();
    Message message = Message::make(Message::Role::assistant, linesOfText(10));
    // This row is a temporary and is gone at the end of the statement, so the choice can survive
    // only in the shared state. Ten lines are far below the automatic limit, which means the
    // collapse seen in the rebuilt row has no other source.
    makeRow(message, AgentMode::plan, state)->setCollapsed(true);

    auto rebuilt = makeRow(message, AgentMode::plan, state);
    EXPECT_TRUE(rebuilt->isEffectivelyCollapsed());
    EXPECT_NE(rebuilt->expandButton(), nullptr);
    message.content = linesOfText(300);
    rebuilt->setMessage(message);
    EXPECT_TRUE(rebuilt->isEffectivelyCollapsed());
}

TEST_F(MessageRowTest, AShortAnswerShowsWholeWithoutCollapseControls) {
    auto row = makeRow(Message::make(Message::Role::assistant, linesOfText(150)));
    ASSERT_NE(row->markdownView(), nullptr);
    EXPECT_EQ(row->markdownView()->text(), linesOfText(150));
    // A row that is open because its text is short offers no way to collapse it, unlike a long
    // text that was expanded by hand.
    EXPECT_EQ(row->collapseButton(), nullptr);
    EXPECT_EQ(row->expandButton(), nullptr);
}

TEST_F(MessageRowTest, AUserMessageIsAPlainBubbleNeverCollapsed) {
    // The text has 201 pieces, well past the limit for other roles, and starts with markup.
    // QLabel's default format would detect the tags and render them, so the bubble has to be set
    // to plain text for them to appear literally.
    auto row = makeRow(Message::make(Message::Role::user, u"<b>not bold</b>\n"_s + linesOfText(200)));
    EXPECT_TRUE(row->usesUserLayout());
    ASSERT_NE(row->bubble(), nullptr);
    EXPECT_EQ(row->bubble()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(row->bubble()->text().startsWith(u"<b>not bold</b>"_s));
    EXPECT_EQ(row->markdownView(), nullptr);
    EXPECT_EQ(row->header(), nullptr);
}

// Saving an answer links it to the question it answers; the question's bubble,
// and what the user selected in it, stay.
TEST_F(MessageRowTest, AUserBubbleIsMadeAgainOnlyForANewText) {
    Message message = Message::make(Message::Role::user, u"which file?"_s);
    auto row = makeRow(message);
    QLabel* bubble = row->bubble();
    // Selects the five characters of "which". The selection lives in the label itself, so it would
    // be lost if the row replaced the label.
    bubble->setSelection(0, 5);

    // Changes the message but not its text. The row has to take over the new value, as the
    // equality check shows, yet keep the same label object.
    message.children.append(QUuid::createUuid());
    row->setMessage(message);
    EXPECT_EQ(row->message(), message);
    EXPECT_EQ(row->bubble(), bubble);
    EXPECT_EQ(bubble->selectedText(), u"which"_s);

    message.content = u"which folder?"_s;
    row->setMessage(message);
    ASSERT_NE(row->bubble(), nullptr);
    // The old pointer is compared as an address and not followed, since the label it named may be
    // gone by now.
    EXPECT_NE(row->bubble(), bubble);
    EXPECT_EQ(row->bubble()->text(), u"which folder?"_s);
}

TEST_F(MessageRowTest, EditingSavesTheTextExactlyAsTyped) {
    // The message has to be in the current conversation before the row is edited; otherwise there
    // would be nothing for the save to change.
    const Message message = storedUserMessage(u"first draft"_s);
    auto row = makeRow(message);
    EXPECT_TRUE(row->editButton()->isHidden());
    row->setHovered(true);
    EXPECT_FALSE(row->editButton()->isHidden());

    QTest::mouseClick(row->editButton(), Qt::LeftButton);
    ASSERT_NE(row->editor(), nullptr);
    EXPECT_EQ(row->editor()->toPlainText(), u"first draft"_s);

    // Blank input disables saving, but the blank check does not alter what is saved: the second
    // draft keeps its two leading spaces, its trailing space and its line feed.
    row->editor()->setPlainText(u"   "_s);
    EXPECT_FALSE(row->saveButton()->isEnabled());
    row->editor()->setPlainText(u"  second draft \n"_s);
    ASSERT_TRUE(row->saveButton()->isEnabled());
    QTest::mouseClick(row->saveButton(), Qt::LeftButton);

    EXPECT_EQ(row->editor(), nullptr);
    EXPECT_EQ(viewModel.currentConversation()->messages.last().content, u"  second draft \n"_s);
    // Nothing is sent: the edited message stays the last one.
    EXPECT_EQ(viewModel.currentConversation()->messages.size(), 1);
}

TEST_F(MessageRowTest, CancellingDropsTheEditAndTheNextEditStartsFromTheMessage) {
    const Message message = storedUserMessage(u"original"_s);
    auto row = makeRow(message);
    row->startEditing();
    row->editor()->setPlainText(u"abandoned"_s);
    QTest::mouseClick(row->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(row->editor(), nullptr);
    EXPECT_EQ(viewModel.currentConversation()->messages.last().content, u"original"_s);

    // The second edit starts from the message again, which shows that cancelling also discards the
    // typed text and does not merely close the editor.
    row->startEditing();
    EXPECT_EQ(row->editor()->toPlainText(), u"original"_s);
}

TEST_F(MessageRowTest, ASystemMessageGetsTheAssistantLayoutWithHeaderAndHoverBar) {
    auto row = makeRow(Message::make(Message::Role::system, u"Context note."_s));
    EXPECT_FALSE(row->usesUserLayout());
    ASSERT_NE(row->header(), nullptr);
    EXPECT_NE(row->header()->findChild<QLabel*>(), nullptr);
    // The action bar exists only while the row is hovered; it is created and dropped, not hidden,
    // so a pointer to it must not be held across a hover change.
    EXPECT_EQ(row->actionBar(), nullptr);
    row->setHovered(true);
    EXPECT_NE(row->actionBar(), nullptr);
    row->setHovered(false);
    EXPECT_EQ(row->actionBar(), nullptr);
}

TEST_F(MessageRowTest, ToolCallsWithoutTextShowTheSummaryAlone) {
    // With an empty text there is nothing to render, so the row makes no markdown view and hence
    // no collapse controls, and the summary is the content.
    const QList<ToolCall> calls = {{u"c1"_s, u"read_file"_s, u"{}"_s}};
    auto row = makeRow(Message::make(Message::Role::assistant, QString(), {}, calls));
    ASSERT_NE(row->toolSummary(), nullptr);
    EXPECT_EQ(row->toolSummary()->calls(), calls);
    EXPECT_EQ(row->markdownView(), nullptr);
    EXPECT_EQ(row->expandButton(), nullptr);
    EXPECT_EQ(row->collapseButton(), nullptr);
    EXPECT_EQ(row->questionGrid(), nullptr);
}

TEST_F(MessageRowTest, TheModeRecoloursTheBarAndSwitchesTheLogoMood) {
    // Plan and spec share the thinking mood and full stack has the happy one. Going plan, full
    // stack, spec therefore checks the change in both directions on one row.
    auto row = makeRow(Message::make(Message::Role::assistant, u"Hi"_s), AgentMode::plan);
    EXPECT_EQ(row->logo()->mood(), LogoMood::thinking);
    EXPECT_EQ(row->logo()->logoSize(), 16);
    EXPECT_FALSE(row->logo()->isActive());
    row->setAgentMode(AgentMode::fullStack);
    EXPECT_EQ(row->logo()->mood(), LogoMood::happy);
    row->setAgentMode(AgentMode::spec);
    EXPECT_EQ(row->logo()->mood(), LogoMood::thinking);

    // The colours differ per mode but share an alpha of 0.3. Exact comparison is fine because
    // QColor stores these channels as integers.
    EXPECT_EQ(MessageRow::modeBorderColor(AgentMode::plan), QColor::fromRgbF(0.3F, 0.6F, 1.0F, 0.3F));
    EXPECT_EQ(MessageRow::modeBorderColor(AgentMode::fullStack), QColor::fromRgbF(0.2F, 0.85F, 0.5F, 0.3F));
    EXPECT_EQ(MessageRow::modeBorderColor(AgentMode::spec), QColor::fromRgbF(0.8F, 0.6F, 1.0F, 0.3F));
}

TEST_F(MessageRowTest, PickingAnOptionSendsItsLabelAndKeepsTheDraft) {
    auto row = makeRow(
        Message::make(Message::Role::assistant, u"Which approach?\nA. Refactor - cleaner\nB. Patch"_s));
    EXPECT_EQ(row->questionGrid(), nullptr) << "offered only once the list names the row the latest answer";
    row->setLatestAnswer(true);
    ASSERT_NE(row->questionGrid(), nullptr);
    // The draft is set before the click so that an answer routed through the composer would show
    // up as an overwritten draft.
    viewModel.setUserInput(u"half a thought"_s);
    QTest::mouseClick(row->questionGrid()->optionButtons()[0], Qt::LeftButton);
    // The send comes on the next turn; with no provider set up it is refused,
    // and the composer still holds what the user had typed.
    EXPECT_FALSE(viewModel.errorMessage().has_value());
    QCoreApplication::processEvents();
    EXPECT_EQ(viewModel.errorMessage(), ChatViewModel::kNoProviderMessage);
    EXPECT_EQ(viewModel.userInput(), u"half a thought"_s);
    // The grid stays: the user can answer again.
    ASSERT_NE(row->questionGrid(), nullptr);

    row->setLatestAnswer(false);
    EXPECT_EQ(row->questionGrid(), nullptr) << "a later answer withdraws the grid";
}

TEST_F(MessageRowTest, OnlyTheAssistantsOwnTextsOfferAGrid) {
    const QString question = u"Which?\nA. one\nB. two"_s;
    // The second and third cases each change one thing from the first, the role or the text. The
    // elements need one common tuple type for the braced list to be deduced, which is why the
    // texts are QString throughout.
    for (const auto& [role, text, offered] :
         {std::tuple{Message::Role::assistant, question, true},
          std::tuple{Message::Role::system, question, false},
          std::tuple{Message::Role::assistant, u"No question here."_s, false}}) {
        auto row = makeRow(Message::make(role, text));
        // Set in each case, so a missing grid is due to the role or the text and not to the row
        // being an older answer.
        row->setLatestAnswer(true);
        EXPECT_EQ(row->questionGrid() != nullptr, offered) << text.toStdString();
    }
}

} // namespace
} // namespace tolva
