/*
 * Shows a compact chat in a small window that stays on top. QuickChatPopover mirrors the
 * ChatCommands object: its change signals lead to refresh, which picks one of three answer forms
 * and sets the widgets to match, while a question goes the other way through sendMessage.
 * QuickChatPanel owns the window around it, toggles it with show and forgets its pointers when the
 * window's close event passes its event filter. The pinned state lives in UserDefaults, not in the
 * widget, so it doesn't depend on any one popover.
 */
#include "ui/shell/quick_chat_panel.h"

#include "core/graphemes.h"
#include "engine/chat_commands.h"
#include "os/tolva_logger.h"
#include "os/user_defaults.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/kit/window_placement.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <ranges>

namespace tolva {

namespace {

constexpr int kLiveMaxHeight = 300;
constexpr int kLastAnswerMaxHeight = 200;
constexpr double kCornerRadius = 12;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

MessageRowButton* iconButton(const QString& symbol, const QFont& font, QWidget* parent) {
    // pixelSize() is -1 for a font set in points, so the point size then serves as the symbol's
    // size.
    auto* button = new MessageRowButton(symbol, font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF(),
                                        QString(), font, 0, parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QFont answerFont() {
    return Typography::systemMonospacedFont(
        Typography::caption().pixelSize() > 0 ? Typography::caption().pixelSize() : 11);
}

} // namespace

QuickChatPopover::QuickChatPopover(ChatCommands& viewModel, ThemeManager& theme, UserDefaults& defaults,
                                   std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), theme_(theme), defaults_(defaults),
      onDismiss_(std::move(onDismiss)) {
    setObjectName(QStringLiteral("QuickChatPopover"));
    setMinimumHeight(120);
    setMaximumHeight(500);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    auto* brain =
        new MessageRowGlyph(QStringLiteral("brain.head.profile"), Typography::caption().pixelSize(), this);
    header->addWidget(brain);
    QFont bold = Typography::caption();
    bold.setBold(true);
    QLabel* title = MessageRowStyle::label(QStringLiteral("Quick Chat"), bold, this);
    header->addWidget(title);
    header->addStretch(1);
    headerSpinner_ = new Spinner(8, this);
    header->addWidget(headerSpinner_);
    pin_ = iconButton(QStringLiteral("pin"), Typography::captionSmall(), this);
    pin_->setObjectName(QStringLiteral("quickChatPin"));
    header->addWidget(pin_);
    close_ = iconButton(QStringLiteral("xmark.circle.fill"), Typography::caption(), this);
    close_->setObjectName(QStringLiteral("quickChatClose"));
    header->addWidget(close_);
    column->addLayout(header);
    column->addWidget(divider(this));

    answerRegion_ = new QWidget(this);
    auto* region = new QVBoxLayout(answerRegion_);
    region->setContentsMargins(0, 0, 0, 0);
    region->setSpacing(0);
    answerScroll_ = new QScrollArea(answerRegion_);
    answerScroll_->setFrameShape(QFrame::NoFrame);
    answerScroll_->setWidgetResizable(true);
    answerScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget;
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    thinkingRow_ = new QWidget(page);
    auto* thinking = new QHBoxLayout(thinkingRow_);
    thinking->setContentsMargins(8, 8, 8, 8);
    thinking->setSpacing(6);
    thinking->addWidget(new Spinner(10, thinkingRow_));
    QLabel* thinkingText = MessageRowStyle::label(kThinking, Typography::caption(), thinkingRow_);
    thinkingText->setObjectName(QStringLiteral("quickChatThinking"));
    thinking->addWidget(thinkingText);
    thinking->addStretch(1);
    stack->addWidget(thinkingRow_);
    answer_ = MessageRowStyle::label(QString(), answerFont(), page, true);
    answer_->setObjectName(QStringLiteral("quickChatAnswer"));
    // Answers may contain characters that look like markup; plain text shows them as they came
    // instead of letting QLabel guess the format.
    answer_->setTextFormat(Qt::PlainText);
    answer_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    answer_->setContentsMargins(8, 8, 8, 8);
    stack->addWidget(answer_);
    stack->addStretch(1);
    answerScroll_->setWidget(page);
    region->addWidget(answerScroll_);
    region->addWidget(divider(answerRegion_));
    column->addWidget(answerRegion_, 1);

    auto* inputRow = new QHBoxLayout;
    inputRow->setContentsMargins(12, 12, 12, 12);
    inputRow->setSpacing(8);
    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("quickChatInput"));
    input_->setPlaceholderText(QStringLiteral("Ask anything…"));
    input_->setFrame(false);
    input_->setFont(Typography::caption());
    inputRow->addWidget(input_, 1);
    send_ = iconButton(QStringLiteral("arrow.up.circle.fill"), Typography::heading3(), this);
    send_->setObjectName(QStringLiteral("quickChatSend"));
    inputRow->addWidget(send_);
    column->addLayout(inputRow);
    column->addStretch(0);

    // The click writes only the stored value. The button's look follows through valueChanged, so a
    // change made elsewhere to the same key updates it too.
    connect(pin_, &QAbstractButton::clicked, this, [this] { defaults_.set(kPinnedKey, !pinned()); });
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (onDismiss_) {
            onDismiss_();
        }
    });
    connect(input_, &QLineEdit::returnPressed, this, &QuickChatPopover::sendMessage);
    connect(send_, &QAbstractButton::clicked, this, &QuickChatPopover::sendMessage);
    connect(input_, &QLineEdit::textChanged, this, &QuickChatPopover::refreshSend);
    connect(&defaults_, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kPinnedKey) {
            refreshPin();
        }
    });
    for (auto signal : {&ChatCommands::streamingContentChanged, &ChatCommands::isLoadingChanged,
                        &ChatCommands::currentConversationChanged}) {
        connect(&viewModel_, signal, this, &QuickChatPopover::refresh);
    }
    // The captured labels and glyph are children of this widget, so the raw pointers last as long
    // as it does. refresh is called here as well because the answer's colour depends on its form.
    followTheme(theme_, this, [this, title, thinkingText, brain] {
        const ThemePalette palette = theme_.palette();
        MessageRowStyle::setForeground(*title, theme_.resolve(palette.textPrimary()));
        MessageRowStyle::setForeground(*thinkingText, theme_.resolve(palette.textMuted()));
        MessageRowStyle::setForeground(*input_, theme_.resolve(palette.textPrimary()));
        brain->setColor(theme_.resolve(palette.effectiveAccent()));
        // The static_cast holds because iconButton made close_, as it did pin_ and send_; putting
        // another kind of button there would break it.
        static_cast<MessageRowButton*>(close_)->setContentColor(theme_.resolve(palette.textMuted()));
        refreshPin();
        refreshSend();
        refresh();
        update();
    });
}

// Searches from the end through a reversed view, so the list isn't copied: user A, assistant B,
// user C gives B. Without a conversation or an assistant message the result is empty.
std::optional<QString> QuickChatPopover::lastAssistantMessage(const ChatCommands& viewModel) {
    const auto& conversation = viewModel.currentConversation();
    if (!conversation) {
        return std::nullopt;
    }
    const auto reversed = conversation->messages | std::views::reverse;
    const auto found = std::ranges::find(reversed, Message::Role::assistant, &Message::role);
    return found == reversed.end() ? std::nullopt : std::optional(found->content);
}

QString QuickChatPopover::answerText() const {
    switch (form_) {
    case AnswerForm::none:
        return {};
    case AnswerForm::live:
        // isVisibleTo asks whether the row would show once its region does; isVisible would be
        // false as long as the panel itself is not on screen.
        return thinkingRow_->isVisibleTo(answerRegion_) ? kThinking : answer_->text();
    case AnswerForm::lastAnswer:
        return answer_->text();
    }
    return {};
}

// Derives everything from the current chat state, so it doesn't matter which signal arrives first.
// Loading with no text gives the thinking row; loading with "Hel" gives "Hel"; text left after
// loading ends still counts as live; with neither, the last assistant message is shown, and
// without one the region is hidden.
void QuickChatPopover::refresh() {
    const ThemePalette palette = theme_.palette();
    const bool loading = viewModel_.isLoading();
    const QString& streamed = viewModel_.streamingContent();
    headerSpinner_->setVisible(loading);
    const std::optional<QString> last = lastAssistantMessage(viewModel_);
    if (!streamed.isEmpty() || loading) {
        form_ = AnswerForm::live;
        const bool thinking = loading && streamed.isEmpty();
        thinkingRow_->setVisible(thinking);
        answer_->setVisible(!thinking);
        answer_->setText(streamed);
        MessageRowStyle::setForeground(*answer_, theme_.resolve(palette.textPrimary()));
        answerScroll_->setMaximumHeight(kLiveMaxHeight);
    } else if (last) {
        form_ = AnswerForm::lastAnswer;
        thinkingRow_->setVisible(false);
        answer_->setVisible(true);
        // Just the tail of the answer is shown, cut between graphemes so that a composed character
        // or emoji isn't split.
        answer_->setText(Graphemes::suffix(*last, kLastAnswerLength));
        MessageRowStyle::setForeground(*answer_, theme_.resolve(palette.textPrimary().opacity(0.8F)));
        answerScroll_->setMaximumHeight(kLastAnswerMaxHeight);
    } else {
        form_ = AnswerForm::none;
    }
    answerRegion_->setVisible(form_ != AnswerForm::none);
    refreshSend();
}

bool QuickChatPopover::pinned() const {
    return defaults_.boolean(kPinnedKey).value_or(false);
}

void QuickChatPopover::refreshPin() {
    const ThemePalette palette = theme_.palette();
    auto* pin = static_cast<MessageRowButton*>(pin_);
    const bool on = pinned();
    pin->setSymbol(on ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
    pin->setProperty("symbol", on ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
    pin->setToolTip(on ? QStringLiteral("Unpin popover") : QStringLiteral("Pin popover"));
    pin->setContentColor(theme_.resolve(on ? palette.effectiveAccent() : palette.textMuted()));
}

void QuickChatPopover::refreshSend() {
    const bool hasText = !input_->text().trimmed().isEmpty();
    // Blank input such as three spaces disables the button. While loading, a typed question also
    // leaves it disabled but still in the accent colour, as the colour depends on the text alone.
    send_->setEnabled(hasText && !viewModel_.isLoading());
    const ThemePalette palette = theme_.palette();
    static_cast<MessageRowButton*>(send_)->setContentColor(
        theme_.resolve(hasText ? palette.effectiveAccent() : palette.textMuted()));
}

// Return in the field gets here without passing the button, so the button's enabled state isn't
// enough and both conditions are tested again. During loading the typed text stays in the field.
void QuickChatPopover::sendMessage() {
    const QString text = input_->text().trimmed();
    if (text.isEmpty() || viewModel_.isLoading()) {
        return;
    }
    input_->clear();
    // After this turn of the event loop, as the field's own Return handling ends.
    QTimer::singleShot(0, &viewModel_, [model = QPointer(&viewModel_), text] {
        // The lambda holds its own copy of the text and doesn't touch the popover, so the question
        // is sent even if the popover is closed before the timer runs.
        if (!model) {
            return;
        }
        // Without a current conversation the chat would run without keeping the
        // question (the window shows no chat yet): the question opens one.
        if (!model->currentConversation()) {
            model->createNewConversation();
        }
        model->sendPrompt(text);
    });
}

void QuickChatPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    input_->setFocus(Qt::OtherFocusReason);
}

void QuickChatPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, theme_.resolve(theme_.palette().bgDark()));
}

QuickChatPanel::QuickChatPanel(ChatCommands& viewModel, ThemeManager& theme, UserDefaults& defaults,
                               QObject* parent)
    : QObject(parent), viewModel_(viewModel), theme_(theme), defaults_(defaults) {}

// The panel is a top-level window without a parent, so it must be deleted here; the popover goes
// with it as its child.
QuickChatPanel::~QuickChatPanel() {
    delete panel_;
}

// With a panel up, close() runs eventFilter, which clears panel_, popover_ and visible_; the next
// call then builds a fresh panel, and nothing after the close may use these pointers.
void QuickChatPanel::show() {
    if (panel_ && visible_) {
        panel_->close();
        return;
    }
    delete panel_;
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    panel->setObjectName(QStringLiteral("QuickChatPanel"));
    panel->setWindowTitle(QStringLiteral("Quick Chat"));
    // Qt defers this deletion to the event loop, so the close button inside the panel outlives the
    // click handler that closes it.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    popover_ = new QuickChatPopover(
        viewModel_, theme_, defaults_,
        [self = QPointer(this)] {
            // A closed panel may still wait for its deletion after this object is gone; the
            // QPointer is then null and the callback does nothing.
            if (self) {
                self->dismiss();
            }
        },
        panel);
    column->addWidget(popover_);
    panel->resize(kSize);
    if (const QScreen* screen = WindowPlacement::screenFor(*panel)) {
        const QRect area = screen->availableGeometry();
        // kRightOffset runs from the right edge of the free area to the panel's left edge, so it
        // has to include the panel's width. On an area from x 0 to 1920, the panel starts at 1920
        // minus kRightOffset.
        panel->move(area.x() + area.width() - kRightOffset, area.y() + kTopOffset);
    }
    panel->installEventFilter(this);
    panel_ = panel;
    visible_ = true;
    panel->show();
    panel->raise();
    panel->activateWindow();
    popover_->input().setFocus(Qt::OtherFocusReason);
    qCInfo(TolvaLogger::general) << "QuickChatPopover shown";
}

void QuickChatPanel::dismiss() {
    if (panel_) {
        panel_->close();
    }
    visible_ = false;
}

// Runs before the panel's own closeEvent. A close event starts out accepted and a plain QWidget
// leaves it so, hence the early test is enough; a panel class that refused to close would be
// forgotten here while still open.
bool QuickChatPanel::eventFilter(QObject* watched, QEvent* event) {
    // However it closes (the toggle, its own button or the title bar's), the
    // panel is gone and the next toggle shows a new one.
    if (watched == panel_ && event->type() == QEvent::Close && event->isAccepted()) {
        visible_ = false;
        panel_ = nullptr;
        popover_ = nullptr;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tolva

#include "moc_quick_chat_panel.cpp"
