#include "ui/chat/send_gate.h"

#include "engine/chat_commands.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <algorithm>

namespace tolva {

namespace {

bool hasUserMessage(const Conversation& conversation) {
    return std::ranges::any_of(conversation.messages,
                               [](const Message& message) { return message.role == Message::Role::user; });
}

} // namespace

// ---- SendGate ----

SendGate::SendGate(ChatCommands& viewModel, SendGateState& state, QObject* parent)
    : QObject(parent), viewModel_(viewModel), state_(state) {
    if (viewModel_.currentConversation()) {
        conversationId_ = viewModel_.currentConversation()->id;
    }
    connect(&viewModel_, &ChatCommands::currentConversationChanged, this, &SendGate::followConversation);
}

void SendGate::followConversation() {
    const std::optional<Conversation>& current = viewModel_.currentConversation();
    const std::optional<QUuid> id = current ? std::optional(current->id) : std::nullopt;
    if (id == conversationId_) {
        return;
    }
    conversationId_ = id;
    state_.setShowModeSelectModal(false);
    state_.setShowSpecQuestionsModal(false);
}

void SendGate::gatedSend() {
    if (state_.showModeSelectModal()) {
        // Sending with the card open accepts the mode in force.
        confirmMode(viewModel_.agentMode());
        return;
    }
    const std::optional<Conversation>& conversation = viewModel_.currentConversation();
    if (conversation && !hasUserMessage(*conversation) && !state_.isModePrompted(conversation->id)) {
        state_.setShowModeSelectModal(true);
        return;
    }
    if (viewModel_.agentMode() == AgentMode::spec) {
        state_.setShowSpecQuestionsModal(true);
        return;
    }
    viewModel_.sendMessage();
}

void SendGate::confirmMode(AgentMode mode) {
    viewModel_.setAgentMode(mode);
    if (const std::optional<Conversation>& conversation = viewModel_.currentConversation()) {
        state_.noteModePrompted(conversation->id);
    }
    state_.setShowModeSelectModal(false);
    if (mode == AgentMode::spec) {
        state_.setShowSpecQuestionsModal(true);
    } else {
        viewModel_.sendMessage();
    }
}

void SendGate::cancelModeCard() {
    state_.setShowModeSelectModal(false);
}

QString SendGate::specUserMessage() const {
    return viewModel_.userInput().trimmed();
}

void SendGate::continueWithSpecContext(const QString& context) {
    const QString trimmed = context.trimmed();
    if (!trimmed.isEmpty()) {
        viewModel_.setUserInput(viewModel_.userInput().trimmed() + kSpecContextMarker + trimmed);
    }
    viewModel_.sendMessage();
    state_.setShowSpecQuestionsModal(false);
}

void SendGate::skipSpecContext() {
    viewModel_.sendMessage();
    state_.setShowSpecQuestionsModal(false);
}

void SendGate::cancelSpecContext() {
    state_.setShowSpecQuestionsModal(false);
}

void SendGate::cycleAgentMode() {
    const AgentMode next = AgentModes::next(viewModel_.agentMode());
    viewModel_.setAgentMode(next);
    state_.showModeToast(next);
}

void SendGate::stop() {
    viewModel_.cancelCurrentRun();
    viewModel_.setIsLoading(false);
    viewModel_.setIsPaused(false);
}

void SendGate::undo() {
    viewModel_.undoSend();
}

// ---- UndoSendBar ----

UndoSendBar::UndoSendBar(ChatCommands& viewModel, SendGate& gate, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), theme_(theme) {
    const ThemePalette palette = theme.palette();
    const QColor accent = MessageRowStyle::resolve(palette.effectiveAccent(), *this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    QLabel* icon = MessageRowStyle::label(QStringLiteral("\u21BA"), Typography::bodySmall(), this);
    icon->setProperty("symbol", QStringLiteral("arrow.uturn.backward.circle.fill"));
    MessageRowStyle::setForeground(*icon, accent);
    row->addWidget(icon);
    QLabel* text = MessageRowStyle::label(kText, Typography::captionSmallMedium(), this);
    MessageRowStyle::setForeground(*text, MessageRowStyle::resolve(palette.textSecondary(), *this));
    row->addWidget(text);
    row->addStretch(1);
    auto* undo = new MessageRowButton(QString(), 0, QStringLiteral("Undo"),
                                      Typography::captionSmallSemibold(), 0, this);
    undo->setContentColor(accent);
    undo->setAccessibleName(QStringLiteral("Undo send"));
    ScaleButtonStyle::apply(*undo);
    undo_ = undo;
    row->addWidget(undo);

    connect(undo, &QAbstractButton::clicked, &gate, &SendGate::undo);
    const auto follow = [this] { setVisible(viewModel_.undoSendAvailable()); };
    connect(&viewModel_, &ChatCommands::undoSendAvailableChanged, this, follow);
    follow();
}

void UndoSendBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), MessageRowStyle::resolve(theme_.palette().bgCard(), *this));
}

// ---- ModeToast ----

ModeToast::ModeToast(ThemeManager& theme, QWidget* parent) : QWidget(parent) {
    const ThemePalette palette = theme.palette();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 4);
    label_ = MessageRowStyle::label(QString(), Typography::captionSmall(), this);
    label_->setContentsMargins(8, 4, 8, 4);
    label_->setAutoFillBackground(false);
    MessageRowStyle::setForeground(*label_, MessageRowStyle::resolve(palette.textMuted(), *this));
    const QColor fill = MessageRowStyle::resolve(palette.bgElevated().opacity(0.9F), *this);
    label_->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 4px; }").arg(fill.name(QColor::HexArgb)));
    row->addWidget(label_);
    row->addStretch(1);
    setVisible(false);
}

void ModeToast::setText(const std::optional<QString>& text) {
    label_->setText(text.value_or(QString()));
    setVisible(text.has_value());
}

} // namespace tolva

#include "moc_send_gate.cpp"
