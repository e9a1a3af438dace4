#pragma once

#include "brain/brain_config.h"
#include "core/agent_mode.h"
#include "core/conversation.h"
#include "os/clock.h"
#include "platform/speech_output.h"
#include "ui/chat/assistant_action_bar.h"
#include "ui/chat/clarifying_question.h"
#include "ui/chat/markdown_block_views.h"
#include "ui/chat/tool_call_summary.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QTextEdit;
class QVBoxLayout;

namespace tolva {

class ChatCommands;
class FrownyFaceLogo;
class MarkdownTextView;
class MessageRowButton;
class QuestionOptionGrid;
class ThemeManager;

// What a message row draws with and acts on. The objects are not owned.
struct MessageRowEnvironment {
    ThemeManager& theme;
    ChatCommands& viewModel;
    // The markdown of assistant texts; its theme is set from `theme` when unset.
    BlockViewContext blocks;
    // Paces the markdown's parses while a text grows.
    Clock& clock = Clock::system();
    // Reads assistant texts aloud; the speak button follows whether it speaks.
    SpeechOutput& speech = SpeechOutput::none();
    // Whether voice output is on, read each time the action bar shows.
    BrainConfigStore& brainConfig = BrainConfigStore::shared();
};

// The row's own view state. It is never written to the message or any store;
// the message list keeps it by message id, so it outlives the row being
// dropped and made again while the conversation stays open.
struct MessageRowState {
    bool isHovered = false;
    bool isEditing = false;
    QString editText;
    // The user's explicit choice; none lets the automatic rule decide.
    std::optional<bool> isCollapsed;
    std::optional<MessageReaction> reaction;
    bool showCopyConfirm = false;
    // The timers that end the copy confirmation, one a copy.
    std::vector<std::unique_ptr<ClockTimer>> copyConfirmTimers;
    bool showAllTools = false;
};

// One stored message. A user message is a plain-text bubble at the trailing
// edge that can be edited in place; every other role gets the assistant
// layout: a header with the logo, the tool calls the message made, the text as
// markdown (long texts start collapsed to a preview), the clarifying-question
// grid, a bar at the leading edge in the colour of the current agent mode, and
// on hover the action bar, in room the row keeps for it, so hovering never
// moves what is drawn.
class MessageRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr qsizetype kCollapseLineLimit = 150;
    static constexpr qsizetype kPreviewLines = 30;
    // A text longer than this (in UTF-16 code units) is not laid out whole: it
    // starts collapsed, its preview is cut at kPreviewCharacters, and shown in
    // full it is drawn in pages of kPageCharacters, the first in this row and
    // the others in rows of their own that the list builds near the viewport.
    static constexpr qsizetype kWholeTextLimit = 64 * 1024;
    static constexpr qsizetype kPreviewCharacters = 16 * 1024;
    static constexpr qsizetype kPageCharacters = 16 * 1024;
    inline static const QString kAssistantName = QStringLiteral("Tolva");

    MessageRow(Message message, AgentMode agentMode, MessageRowEnvironment environment,
               std::shared_ptr<MessageRowState> state = nullptr, QWidget* parent = nullptr);
    ~MessageRow() override;

    const Message& message() const { return message_; }
    // Shows the message's current form in place: a grown text keeps its
    // markdown view.
    void setMessage(const Message& message);
    AgentMode agentMode() const { return agentMode_; }
    void setAgentMode(AgentMode mode);
    // How the message's tool calls ended, which the list reads from the tool
    // messages that answer them; the summary marks each call by it.
    void setToolCallEnds(const ToolCallEnds& ends);
    const MessageRowState& state() const { return *state_; }

    // The pieces of the text split at line feeds, empty ones included.
    static qsizetype lineCount(const QString& text);
    // Never for a user message; otherwise a long text.
    static bool shouldAutoCollapse(const Message& message);
    // More than 150 pieces, or past kWholeTextLimit.
    static bool isLongText(const QString& text);
    // The first 30 pieces, blank ones included, as far as kPreviewCharacters.
    static QString collapsedPreview(const QString& text);
    // Whether the message, in the row state given, shows its text in pages.
    static bool showsInPages(const Message& message, const MessageRowState& state);
    static QColor modeBorderColor(AgentMode mode);
    // Only the assistant's own messages offer answer buttons: a system or tool
    // text that happens to hold a question is not the model asking the user.
    static bool offersQuestionGrid(const Message& message);

    // Whether this row stands for the conversation's last assistant message, the
    // only one whose question may still be answered; false until the list says so.
    bool isLatestAnswer() const { return isLatestAnswer_; }
    void setLatestAnswer(bool latest);

    bool usesUserLayout() const { return message_.role == Message::Role::user; }
    bool isEffectivelyCollapsed() const;

    void setHovered(bool hovered);
    // The "Edit", "Cancel" and "Save & Resend" buttons.
    void startEditing();
    void cancelEditing();
    void saveEdit();
    // The expand and "Collapse" buttons.
    void setCollapsed(bool collapsed);

    // User layout; null in the other.
    QLabel* bubble() const { return bubble_; }
    QAbstractButton* editButton() const;
    QTextEdit* editor() const { return editor_; }
    QAbstractButton* saveButton() const;
    QAbstractButton* cancelButton() const;
    // Assistant layout; null in the other or while not shown.
    QWidget* header() const { return header_; }
    FrownyFaceLogo* logo() const { return logo_; }
    ToolCallSummary* toolSummary() const { return toolSummary_; }
    MarkdownTextView* markdownView() const;
    QAbstractButton* expandButton() const;
    QAbstractButton* collapseButton() const;
    QuestionOptionGrid* questionGrid() const { return grid_; }
    AssistantActionBar* actionBar() const;

Q_SIGNALS:
    // The expand or "Collapse" button was pressed.
    void collapsedChanged();

protected:
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class CollapsibleText;

    // What the markdown view shows of the text: all of it, its preview, or its
    // first page.
    QString shownText() const;
    void buildUserLayout();
    void buildAssistantLayout();
    void refreshAssistant();
    void refreshToolSummary();
    void refreshQuestionGrid();
    void answer(const QuestionOption& option);
    void followLoading();
    void restyle();
    void rebuild();

    Message message_;
    AgentMode agentMode_;
    MessageRowEnvironment environment_;
    std::shared_ptr<MessageRowState> state_;

    QVBoxLayout* frame_;
    QWidget* body_ = nullptr;

    // User layout.
    QLabel* bubble_ = nullptr;
    MessageRowButton* editButton_ = nullptr;
    QTextEdit* editor_ = nullptr;
    MessageRowButton* saveButton_ = nullptr;
    MessageRowButton* cancelButton_ = nullptr;

    // Assistant layout.
    QVBoxLayout* stack_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* headerName_ = nullptr;
    FrownyFaceLogo* logo_ = nullptr;
    ToolCallSummary* toolSummary_ = nullptr;
    ToolCallEnds toolCallEnds_;
    CollapsibleText* text_ = nullptr;
    MessageRowButton* collapseButton_ = nullptr;
    MessageRowButton* expandButton_ = nullptr;
    QuestionOptionGrid* grid_ = nullptr;
    // The text whether to offer a grid was last decided for, grid or none:
    // a long answer is not read again for a question it does not ask.
    std::optional<QString> gridContent_;
    bool isLatestAnswer_ = false;
    AssistantActionBar* actions_ = nullptr;
};

} // namespace tolva
