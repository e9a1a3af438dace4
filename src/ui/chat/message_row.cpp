/*
 * Shows one chat message, either as the user's bubble with an editor in its place, or as an
 * assistant answer with markdown, tool calls, a question grid and actions. rebuild() replaces the
 * whole body and picks the layout; later changes to an answer go through refreshAssistant(), which
 * updates the widgets in place. What must outlast the widgets (editing, the typed text,
 * collapsing, hover) lives in the shared state_, which the build steps read, so it has to be set
 * before they run. Colours are given in restyle(), which therefore follows each build and each
 * refresh.
 */
#include "ui/chat/message_row.h"

#include "engine/chat_commands.h"
#include "ui/chat/clarifying_question_grid.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/message_pages.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/tool_call_summary.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QAbstractTextDocumentLayout>
#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tolva {

namespace {

// What shows on hover takes its room while hidden too: a row that grew under
// the pointer would move the rows below it, and a click aimed at one of them
// (a code block's Run) would land elsewhere.
void keepsItsRoom(QWidget& widget) {
    QSizePolicy policy = widget.sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget.setSizePolicy(policy);
}

// The left margin of the assistant stack. It keeps the content clear of the bar that paintEvent()
// draws in the body's first 3 pixels.
constexpr int kModeBarInset = 10;

// Building the whole stack reads as content; planning reads as thought.
LogoMood headerLogoMood(AgentMode mode) {
    return mode == AgentMode::fullStack ? LogoMood::happy : LogoMood::thinking;
}
constexpr int kFadeHeight = 40;
constexpr int kEditorMinimumHeight = 44;
constexpr int kEditorMaximumHeight = 200;

// The user's text in its rounded bubble. Its natural width is that of its
// longest line, so a short message stays small at the trailing edge and a long
// one fills the row.
class Bubble final : public QLabel {
public:
    explicit Bubble(QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("UserBubble"));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setContentsMargins(8, 6, 8, 6);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QColor fill;
    QColor stroke;

    QSize sizeHint() const override {
        int widest = 0;
        for (const QString& line : text().split(u'\n')) {
            widest = std::max(widest, fontMetrics().horizontalAdvance(line));
        }
        const QMargins margins = contentsMargins();
        const int width = widest + margins.left() + margins.right() + 2;
        return {width, heightForWidth(width)};
    }
    // The small minimum width lets the layout squeeze the bubble below its hint, and the text then
    // wraps.
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        MessageRowStyle::paintRoundedRect(painter, rect(), 10, fill, stroke);
        // Ended before the label paints its text, since Qt allows one active painter at a time on
        // a widget.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// The bottom of a collapsed preview fading into the list's background.
class Fade final : public QWidget {
public:
    // Clicks and selections pass through to the text under the fade.
    explicit Fade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        QColor clear = color;
        clear.setAlphaF(0);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(1, color);
        painter.fillRect(rect(), gradient);
    }
};

// Sets the editor as high as its wrapped text, within the two limits: a document 100 high without
// a frame gives 108, one of 20 is raised to 44, and one of 400 stops at 200 and scrolls.
void fitEditor(QTextEdit& editor) {
    QTextDocument* document = editor.document();
    // The height depends on where lines wrap, so the width is set first. It is held at 1 or more
    // because a negative text width means no wrapping in Qt.
    document->setTextWidth(std::max(1, editor.viewport()->width()));
    const int wanted = static_cast<int>(std::ceil(document->size().height())) + 2 * editor.frameWidth() + 8;
    const int height = std::clamp(wanted, kEditorMinimumHeight, kEditorMaximumHeight);
    // This also runs from the document's own size signal; leaving an unchanged height alone keeps
    // that from setting off further layout passes.
    if (editor.minimumHeight() != height || editor.maximumHeight() != height) {
        editor.setFixedHeight(height);
    }
}

} // namespace

// The markdown of the text, with the fade laid over its bottom while collapsed.
class MessageRow::CollapsibleText final : public QWidget {
public:
    CollapsibleText(const QString& text, const BlockViewContext& context, Clock& clock, QWidget* parent)
        : QWidget(parent), markdown(new MarkdownTextView(text, context, this, clock)), fade(new Fade(this)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(markdown);
        // The fade is not in the layout. It is laid over the markdown by hand in resizeEvent() and
        // raised when its state is set.
        fade->hide();
    }

    void setFaded(bool faded, const QColor& color) {
        fade->color = color;
        fade->setVisible(faded);
        fade->raise();
        fade->update();
    }

    MarkdownTextView* markdown;
    Fade* fade;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // At a height of 300 the fade covers 260 to 300; a text only 25 high is covered from its
        // top.
        fade->setGeometry(0, std::max(0, height() - kFadeHeight), width(), std::min(height(), kFadeHeight));
    }
};

qsizetype MessageRow::lineCount(const QString& text) {
    // Counts line breaks, so an empty text has one line and "a\nb\n" has three.
    return text.count(u'\n') + 1;
}

bool MessageRow::shouldAutoCollapse(const Message& message) {
    // This is the default for a row the user has neither collapsed nor expanded;
    // isEffectivelyCollapsed() lets an explicit choice win.
    return message.role != Message::Role::user && isLongText(message.content);
}

bool MessageRow::isLongText(const QString& text) {
    return text.size() > kWholeTextLimit || lineCount(text) > kCollapseLineLimit;
}

// Keeps the first kPreviewLines lines without the last one's line break, or the whole text when it
// has fewer. If those lines are longer than kPreviewCharacters, the character limit decides
// instead, and bounded() ends the text at a good place and closes a fence left open there.
QString MessageRow::collapsedPreview(const QString& text) {
    qsizetype end = -1;
    for (qsizetype piece = 0; piece < kPreviewLines; ++piece) {
        end = text.indexOf(u'\n', end + 1);
        if (end < 0) {
            end = text.size();
            break;
        }
    }
    // The limit of 0 makes bounded() cut any text that is not empty, even one that a larger limit
    // would let through whole.
    return end <= kPreviewCharacters ? text.first(end) : MessagePages::bounded(text, 0, kPreviewCharacters);
}

bool MessageRow::showsInPages(const Message& message, const MessageRowState& state) {
    // isCollapsed is optional, and an unset value does not equal false. So a long answer shows in
    // pages only after it was expanded explicitly, not while it has just its default.
    return message.role != Message::Role::user && message.content.size() > kWholeTextLimit &&
           state.isCollapsed == false;
}

QColor MessageRow::modeBorderColor(AgentMode mode) {
    switch (mode) {
    case AgentMode::plan:
        return QColor::fromRgbF(0.3F, 0.6F, 1.0F, 0.3F);
    case AgentMode::fullStack:
        return QColor::fromRgbF(0.2F, 0.85F, 0.5F, 0.3F);
    case AgentMode::spec:
        return QColor::fromRgbF(0.8F, 0.6F, 1.0F, 0.3F);
    }
    // Reached for a value outside the enumerators. The colour is invalid, and paintEvent() then
    // draws no bar.
    return {};
}

bool MessageRow::offersQuestionGrid(const Message& message) {
    return message.role == Message::Role::assistant && !message.content.isEmpty();
}

MessageRow::MessageRow(Message message, AgentMode agentMode, MessageRowEnvironment environment,
                       std::shared_ptr<MessageRowState> state, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), agentMode_(agentMode),
      environment_(std::move(environment)),
      state_(state ? std::move(state) : std::make_shared<MessageRowState>()), frame_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("MessageRow"));
    // Filled in before rebuild(), because building the assistant layout copies these blocks for
    // the markdown view.
    if (!environment_.blocks.theme) {
        environment_.blocks.theme = &environment_.theme;
    }
    frame_->setContentsMargins(16, 3, 16, 3);
    frame_->setSpacing(0);
    // Where the pointer is decides the hover, not the row made before this one:
    // kept, its bar would stay after the pointer has left.
    state_->isHovered = false;
    rebuild();
    connect(&environment_.theme, &ThemeManager::changed, this, &MessageRow::restyle);
    connect(&environment_.viewModel, &ChatCommands::isLoadingChanged, this, &MessageRow::followLoading);
}

void MessageRow::setLatestAnswer(bool latest) {
    if (latest == isLatestAnswer_) {
        return;
    }
    isLatestAnswer_ = latest;
    if (!usesUserLayout()) {
        // Parsed afresh: a grid that was withdrawn comes back with new options.
        gridContent_.reset();
        // Without the reset above, this call would return at once, as the text itself has not
        // changed. When the row is no longer the latest answer, the same call takes the grid away
        // and makes no new one.
        refreshQuestionGrid();
    }
}

// While a run is under way an answer would be a second message into it.
void MessageRow::followLoading() {
    if (grid_) {
        grid_->setEnabled(!environment_.viewModel.isLoading());
    }
}

MessageRow::~MessageRow() = default;

void MessageRow::rebuild() {
    if (body_) {
        // Later: the button that asked for this may still be in its click.
        body_->hide();
        body_->deleteLater();
    }
    // These widgets are children of the old body and go with it. The pointers are cleared now
    // because the other methods test them for null to learn which layout stands, and would
    // otherwise reach widgets about to be destroyed.
    bubble_ = nullptr;
    editButton_ = saveButton_ = cancelButton_ = collapseButton_ = expandButton_ = nullptr;
    editor_ = nullptr;
    stack_ = nullptr;
    header_ = nullptr;
    headerName_ = nullptr;
    logo_ = nullptr;
    toolSummary_ = nullptr;
    text_ = nullptr;
    grid_ = nullptr;
    gridContent_.reset();
    actions_ = nullptr;

    body_ = new QWidget(this);
    frame_->addWidget(body_);
    if (usesUserLayout()) {
        buildUserLayout();
    } else {
        buildAssistantLayout();
    }
    // The assistant layout has already been styled by its refresh, but the bubble and the editor
    // get their colours only from this call.
    restyle();
}

void MessageRow::setMessage(const Message& message) {
    if (message == message_) {
        return;
    }
    // Both comparisons need the old message, so they come before the assignment. A change of role
    // rebuilds the row even during an edit, since the other layout has no editor.
    const bool layoutChanged = (message.role == Message::Role::user) != usesUserLayout();
    const bool textChanged = message.content != message_.content;
    message_ = message;
    if (layoutChanged || usesUserLayout()) {
        // An open editor keeps what the user is typing. The bubble shows the
        // text alone: the answer linked to the message when it is saved
        // leaves the bubble, and a selection in it, as they were.
        if (layoutChanged || (textChanged && !state_->isEditing)) {
            rebuild();
        }
        return;
    }
    // An answer keeps its widgets, so text that grows or is corrected is handed to the same
    // markdown view.
    refreshAssistant();
}

void MessageRow::setAgentMode(AgentMode mode) {
    if (mode == agentMode_) {
        return;
    }
    agentMode_ = mode;
    if (logo_) {
        logo_->setMood(headerLogoMood(agentMode_));
    }
    // The bar is painted by the row itself, so a new mode needs a repaint and no rebuild.
    update();
}

bool MessageRow::isEffectivelyCollapsed() const {
    return state_->isCollapsed.value_or(shouldAutoCollapse(message_));
}

void MessageRow::setHovered(bool hovered) {
    if (state_->isHovered == hovered) {
        return;
    }
    // Written to the state as well, so that a body rebuilt under the pointer starts with its hover
    // buttons showing.
    state_->isHovered = hovered;
    if (editButton_) {
        editButton_->setVisible(hovered);
    }
    if (actions_) {
        actions_->setVisible(hovered);
    }
}

void MessageRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Adaptive colours resolve against the window's appearance.
    if (event->type() == QEvent::PaletteChange && body_) {
        restyle();
    }
}

void MessageRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void MessageRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

// A row taken away from under the pointer is left without a leave event.
void MessageRow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    setHovered(false);
}

QAbstractButton* MessageRow::editButton() const {
    return editButton_;
}
QAbstractButton* MessageRow::saveButton() const {
    return saveButton_;
}
QAbstractButton* MessageRow::cancelButton() const {
    return cancelButton_;
}
QAbstractButton* MessageRow::expandButton() const {
    // isHidden() tells whether the button itself was hidden, not whether it is on screen, so the
    // answer also holds for a row that has not been shown yet. The accessors below work the same
    // way.
    return expandButton_ && !expandButton_->isHidden() ? expandButton_ : nullptr;
}
QAbstractButton* MessageRow::collapseButton() const {
    return collapseButton_ && !collapseButton_->isHidden() ? collapseButton_ : nullptr;
}
MarkdownTextView* MessageRow::markdownView() const {
    return text_ && !text_->isHidden() ? text_->markdown : nullptr;
}
AssistantActionBar* MessageRow::actionBar() const {
    return actions_ && !actions_->isHidden() ? actions_ : nullptr;
}

// ---- the user layout ----

void MessageRow::buildUserLayout() {
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The bubble with its edit button and the editor with its two buttons exclude each other; the
    // pointers of the face not built stay null from rebuild().
    if (!state_->isEditing) {
        auto* bubble = new Bubble(body_);
        bubble->setFont(Typography::body());
        bubble->setText(message_.content);
        bubble_ = bubble;
        auto* line = new QHBoxLayout();
        line->setContentsMargins(0, 0, 0, 0);
        line->addStretch(1);
        line->addWidget(bubble_);
        column->addLayout(line);

        editButton_ = new MessageRowButton(QStringLiteral("pencil"), 10, QStringLiteral("Edit"),
                                           Typography::micro(), 3, body_);
        editButton_->setObjectName(QStringLiteral("EditButton"));
        keepsItsRoom(*editButton_);
        editButton_->setVisible(state_->isHovered);
        ScaleButtonStyle::apply(*editButton_, environment_.clock);
        column->addWidget(editButton_, 0, Qt::AlignRight);
        connect(editButton_, &QAbstractButton::clicked, this, &MessageRow::startEditing);
        return;
    }

    column->setSpacing(6);
    editor_ = new QTextEdit(body_);
    editor_->setObjectName(QStringLiteral("MessageEditor"));
    editor_->setAcceptRichText(false);
    editor_->setFont(Typography::body());
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->viewport()->setAutoFillBackground(false);
    // Taken from the state rather than the message, so a row made again in the middle of an edit
    // goes on with what was typed. It is set before textChanged is connected, so filling the
    // editor does not count as typing.
    editor_->setPlainText(state_->editText);
    editor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fitEditor(*editor_);
    column->addWidget(editor_);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancelButton_ = new MessageRowButton(QString(), 0, QStringLiteral("Cancel"),
                                         Typography::captionSmallMedium(), 0, body_);
    saveButton_ = new MessageRowButton(QString(), 0, QStringLiteral("Save & Resend"),
                                       Typography::captionSmallSemibold(), 0, body_);
    // Cancel stays plain; only the resend answers a press.
    ScaleButtonStyle::apply(*saveButton_, environment_.clock);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(saveButton_);
    column->addLayout(buttons);

    // Each change of text is stored at once, because the state and not the editor is what
    // saveEdit() reads and what outlives this widget. Text made of spaces alone cannot be sent.
    const auto followText = [this] {
        state_->editText = editor_->toPlainText();
        saveButton_->setEnabled(!state_->editText.trimmed().isEmpty());
        fitEditor(*editor_);
    };
    connect(editor_, &QTextEdit::textChanged, this, followText);
    // A new width wraps the text differently without changing it, so textChanged would miss it and
    // the height would no longer fit.
    connect(editor_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitEditor(*editor_); });
    // The connection above has not fired for the text set at the start, so the button is brought
    // into line once by hand.
    saveButton_->setEnabled(!state_->editText.trimmed().isEmpty());
    connect(cancelButton_, &QAbstractButton::clicked, this, &MessageRow::cancelEditing);
    connect(saveButton_, &QAbstractButton::clicked, this, &MessageRow::saveEdit);
}

void MessageRow::startEditing() {
    if (!usesUserLayout()) {
        return;
    }
    // Starts from the message each time, so the text of a cancelled edit does not come back. Both
    // fields are set before rebuild(), which reads them to choose and fill the editor.
    state_->editText = message_.content;
    state_->isEditing = true;
    rebuild();
}

void MessageRow::cancelEditing() {
    // The bubble is built from message_, which setMessage() keeps current during an edit, so a
    // text that changed meanwhile shows now.
    state_->isEditing = false;
    rebuild();
}

void MessageRow::saveEdit() {
    if (state_->editText.trimmed().isEmpty()) {
        return;
    }
    // Saved exactly as typed: only the enabling test trims.
    const QString text = state_->editText;
    state_->isEditing = false;
    rebuild();
    // Called last, with a local copy of the text: the editor is already gone, and nothing of the
    // row is touched after the call, whatever the edit does to the list.
    environment_.viewModel.editUserMessage(message_.id, text);
}

// ---- the assistant layout ----

void MessageRow::buildAssistantLayout() {
    stack_ = new QVBoxLayout(body_);
    stack_->setContentsMargins(kModeBarInset, 0, 0, 0);
    stack_->setSpacing(4);

    header_ = new QWidget(body_);
    header_->setObjectName(QStringLiteral("AssistantHeader"));
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    logo_ = new FrownyFaceLogo(environment_.theme, 16, {.mood = headerLogoMood(agentMode_)}, header_);
    // The logo's clear margin holds its shadow and stands in for the gap.
    headerRow->setSpacing(std::max(0, 4 - logo_->overflowMargin()));
    headerName_ = MessageRowStyle::label(kAssistantName, Typography::captionSmallSemibold(), header_);
    headerRow->addWidget(logo_);
    headerRow->addWidget(headerName_);
    headerRow->addStretch(1);
    stack_->addWidget(header_);

    // Made with the text it shows first, so that it is parsed at once rather
    // than as a text growing from nothing.
    // The answer lies on the list's own fill, which the row lets through.
    BlockViewContext blocks = environment_.blocks;
    blocks.onPlainBase = true;
    text_ = new CollapsibleText(shownText(), blocks, environment_.clock, body_);
    text_->setObjectName(QStringLiteral("AssistantText"));
    stack_->addWidget(text_);

    collapseButton_ = new MessageRowButton(QStringLiteral("chevron.up"), 9, QStringLiteral("Collapse"),
                                           Typography::captionSmallMedium(), 3, body_);
    collapseButton_->setObjectName(QStringLiteral("CollapseButton"));
    collapseButton_->glyph()->setBold(true);
    collapseButton_->row()->setContentsMargins(0, 4, 0, 0);
    stack_->addWidget(collapseButton_, 0, Qt::AlignLeft);
    connect(collapseButton_, &QAbstractButton::clicked, this, [this] { setCollapsed(true); });

    expandButton_ = new MessageRowButton(QStringLiteral("chevron.down"), 9, QString(),
                                         Typography::captionSmallSemibold(), 6, body_);
    expandButton_->setObjectName(QStringLiteral("ExpandButton"));
    expandButton_->glyph()->setBold(true);
    expandButton_->row()->setContentsMargins(12, 6, 12, 6);
    stack_->addWidget(expandButton_, 0, Qt::AlignHCenter);
    connect(expandButton_, &QAbstractButton::clicked, this, [this] { setCollapsed(false); });

    actions_ = new AssistantActionBar(AssistantActionBarEnvironment{.theme = environment_.theme,
                                                                    .viewModel = environment_.viewModel,
                                                                    .speech = environment_.speech,
                                                                    .brainConfig = environment_.brainConfig,
                                                                    .clock = environment_.clock},
                                      state_, message_.content, body_);
    // The bar appears on hover, so its height is reserved while it is hidden.
    keepsItsRoom(*actions_);
    actions_->setVisible(state_->isHovered);
    stack_->addWidget(actions_);

    // Comes after the last widget is made: it uses the text, both buttons and the action bar
    // without testing them for null.
    refreshAssistant();
}

void MessageRow::setCollapsed(bool collapsed) {
    // From now on the choice is explicit and overrides the default, even if the text later grows
    // or shrinks past the limits. The signal goes out last, when the row already shows its new
    // text.
    state_->isCollapsed = collapsed;
    if (!usesUserLayout()) {
        refreshAssistant();
    }
    Q_EMIT collapsedChanged();
}

// Gives the preview while collapsed, the first page of a very long answer once it is expanded, and
// otherwise the whole text. The collapsed case is tested first because it also covers long texts
// nobody has touched yet.
QString MessageRow::shownText() const {
    if (message_.content.isEmpty()) {
        return {};
    }
    if (isEffectivelyCollapsed()) {
        return collapsedPreview(message_.content);
    }
    return showsInPages(message_, *state_) ? MessagePages::bounded(message_.content, 0, kPageCharacters)
                                           : message_.content;
}

void MessageRow::refreshAssistant() {
    refreshToolSummary();
    // The action bar gets the whole content even while the text view shows just a preview or a
    // first page.
    actions_->setContent(message_.content);
    const bool hasText = !message_.content.isEmpty();
    const bool collapsed = hasText && isEffectivelyCollapsed();
    text_->setVisible(hasText);
    if (hasText) {
        text_->markdown->setText(shownText());
    }
    // At most one of the two buttons shows. An answer short enough not to collapse by default gets
    // no collapse button, even after it was expanded explicitly.
    collapseButton_->setVisible(hasText && !collapsed && shouldAutoCollapse(message_));
    expandButton_->setVisible(collapsed);
    expandButton_->setLabelText(QStringLiteral("Show all %1 lines").arg(lineCount(message_.content)));
    refreshQuestionGrid();
    // Has to follow the visibility changes above, since restyle() reads the expand button to
    // decide whether the text fades out.
    restyle();
}

void MessageRow::setToolCallEnds(const ToolCallEnds& ends) {
    // Stored even when there is no summary yet; refreshToolSummary() hands the stored value to the
    // one it makes later.
    toolCallEnds_ = ends;
    if (toolSummary_) {
        toolSummary_->setEnds(toolCallEnds_);
    }
}

void MessageRow::refreshToolSummary() {
    const QList<ToolCall> calls = message_.toolCalls.value_or(QList<ToolCall>());
    // An unchanged list of calls keeps its widget, so refreshes caused by growing text do not make
    // the summary again.
    if (toolSummary_ && toolSummary_->calls() == calls) {
        return;
    }
    delete toolSummary_;
    toolSummary_ = nullptr;
    if (!calls.isEmpty()) {
        toolSummary_ =
            new ToolCallSummary(environment_.theme, calls, state_->showAllTools, toolCallEnds_, body_);
        // Placed by the header's position, directly below it, because the summary may arrive long
        // after the rest of the stack was built.
        stack_->insertWidget(stack_->indexOf(header_) + 1, toolSummary_);
        connect(toolSummary_, &ToolCallSummary::showAllToggled, this,
                [this](bool showAll) { state_->showAllTools = showAll; });
    }
}

// The question is parsed again only when the text changed; a new grid has new
// option identifiers, as every parse does.
void MessageRow::refreshQuestionGrid() {
    // gridContent_ is optional: once reset it equals no text, not even an empty one, and the check
    // lets the call through.
    if (gridContent_ == message_.content) {
        return;
    }
    if (grid_) {
        grid_->hide();
        grid_->deleteLater();
        grid_ = nullptr;
    }
    // Noted before the early returns below, so a text without a question is remembered too and is
    // not parsed again at the next refresh.
    gridContent_ = message_.content;
    if (!isLatestAnswer_ || !offersQuestionGrid(message_)) {
        return;
    }
    std::optional<ParsedQuestion> question = QuestionParser::parse(message_.content);
    if (!question) {
        return;
    }
    grid_ = new QuestionOptionGrid(environment_.theme, std::move(*question), body_, environment_.clock);
    grid_->setContentsMargins(0, 4, 0, 0);
    stack_->insertWidget(stack_->indexOf(actions_), grid_);
    connect(grid_, &QuestionOptionGrid::optionSelected, this, &MessageRow::answer);
    // A grid made while a run is under way must start disabled; the loading signal would not come
    // until the run changes.
    followLoading();
}

// The label goes out as the user's next message, as if typed, while whatever
// the user had typed or attached in the composer stays there for later. A
// question that is no longer the latest, or one asked while a run is under way,
// sends nothing.
void MessageRow::answer(const QuestionOption& option) {
    ChatCommands& viewModel = environment_.viewModel;
    if (!isLatestAnswer_ || viewModel.isLoading()) {
        return;
    }
    // On the next turn of the event loop: the send changes the list this row and
    // its grid stand in, and the button is still in its click.
    QTimer::singleShot(0, &viewModel, [&viewModel, label = option.label] {
        // Asked again because a run may have started between the click and this turn. The lambda
        // holds the view model and a copy of the label but not the row, which may be gone by now;
        // with the view model as context, Qt drops the call if that is destroyed first.
        if (viewModel.isLoading()) {
            return;
        }
        // The composer is borrowed for one message: with "abc" and one file waiting in it, the
        // label is sent alone and both are then put back. This needs sendMessage() to take up the
        // input before it returns.
        const QString draft = viewModel.userInput();
        const QStringList attachments = viewModel.pendingAttachments();
        viewModel.setPendingAttachments({});
        viewModel.setUserInput(label);
        viewModel.sendMessage();
        viewModel.setUserInput(draft);
        viewModel.setPendingAttachments(attachments);
    });
}

// Serves both layouts, so each widget is tested first. Colours are resolved against this row,
// which is why a palette change and a theme change both lead here.
void MessageRow::restyle() {
    const ThemePalette palette = environment_.theme.palette();
    const QColor muted = MessageRowStyle::resolve(palette.textMuted(), *this);
    // The cast holds because buildUserLayout() is the one place that sets bubble_ to a widget, and
    // it makes a Bubble; a null pointer stays null.
    if (auto* bubble = static_cast<Bubble*>(bubble_)) {
        bubble->fill = MessageRowStyle::resolve(palette.bgCard(), *this);
        bubble->stroke = MessageRowStyle::resolve(palette.borderSubtle(), *this);
        MessageRowStyle::setForeground(*bubble, MessageRowStyle::resolve(palette.textPrimary(), *this));
        bubble->update();
    }
    if (editButton_) {
        editButton_->setContentColor(muted);
    }
    if (editor_) {
        QPalette colours = editor_->palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, MessageRowStyle::resolve(palette.textPrimary(), *this));
        editor_->setPalette(colours);
    }
    if (cancelButton_) {
        cancelButton_->setContentColor(muted);
    }
    if (saveButton_) {
        saveButton_->setContentColor(MessageRowStyle::resolve(palette.effectiveAccent(), *this));
    }
    if (headerName_) {
        MessageRowStyle::setForeground(*headerName_, muted);
    }
    if (collapseButton_) {
        collapseButton_->setContentColor(muted);
    }
    if (expandButton_) {
        expandButton_->setContentColor(MessageRowStyle::resolve(palette.effectiveAccent(), *this));
        expandButton_->setBackground(
            MessageRowStyle::resolve(palette.effectiveAccent().opacity(0.08F), *this),
            MessageRowButton::kCapsule);
    }
    if (text_) {
        // A showing expand button stands for a collapsed text, so the fade and the button appear
        // and leave together.
        text_->setFaded(!expandButton_->isHidden(), MessageRowStyle::resolve(palette.bgDark(), *this));
    }
    update();
}

void MessageRow::paintEvent(QPaintEvent*) {
    if (usesUserLayout() || !body_) {
        return;
    }
    const QColor color = modeBorderColor(agentMode_);
    if (!color.isValid()) {
        return;
    }
    // The bar follows the body's place inside the row margins, 4 pixels short at each end: a body
    // 100 high gets a bar of 92. Below 8 the height is held at 0 rather than turning negative.
    const QRect area = body_->geometry();
    QPainter painter(this);
    MessageRowStyle::paintRoundedRect(
        painter, QRectF(area.left(), area.top() + 4, 3, std::max(0, area.height() - 8)), 2, color);
}

} // namespace tolva

#include "moc_message_row.cpp"
