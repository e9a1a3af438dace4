#pragma once

#include "core/agent_mode.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;

namespace tolva {

class ChatCommands;
class ThemeManager;

// The window state the gate reads and writes: whether the mode card or the
// spec-context bar is open, which conversations had their mode chosen on the
// card during the window's life, and the short mode toast. The main window's
// state object provides it.
class SendGateState {
public:
    virtual ~SendGateState() = default;

    virtual bool showModeSelectModal() const = 0;
    virtual void setShowModeSelectModal(bool show) = 0;
    virtual bool showSpecQuestionsModal() const = 0;
    virtual void setShowSpecQuestionsModal(bool show) = 0;
    virtual bool isModePrompted(const QUuid& conversationId) const = 0;
    virtual void noteModePrompted(const QUuid& conversationId) = 0;
    virtual void showModeToast(AgentMode mode) = 0;
};

// The path from the composer's send to the view model. The first send in a
// conversation without a user message opens the mode card instead; in spec
// mode every send opens the spec-context bar first, whose context is appended
// to the message. The composer calls gatedSend(), the card confirmMode() and
// cancelModeCard(), the spec bar the three spec actions. Switching to another
// conversation closes the card and the bar without sending. GUI thread only.
class SendGate final : public QObject {
    Q_OBJECT

public:
    // Between the message and the context the spec bar collected.
    inline static const QString kSpecContextMarker = QStringLiteral("\n\n[Spec context]\n");

    SendGate(ChatCommands& viewModel, SendGateState& state, QObject* parent = nullptr);

    // The composer's send action.
    void gatedSend();
    // The card's pick: sets the mode and sends, or opens the spec bar for `spec`.
    void confirmMode(AgentMode mode);
    // The card's close button: nothing is recorded or sent.
    void cancelModeCard();

    // What the spec bar shows as the message: the composer's text, trimmed.
    QString specUserMessage() const;
    // Appends the trimmed context (when there is any) after the marker, sends
    // and closes the bar.
    void continueWithSpecContext(const QString& context);
    void skipSpecContext();
    void cancelSpecContext();

    // Shift-Tab: the next mode in the order plan, fullStack, spec, with its toast.
    void cycleAgentMode();
    // The composer's Stop: ends the run, if any, and leaves the chat idle.
    void stop();
    // The undo-send bar's button.
    void undo();

private:
    void followConversation();

    ChatCommands& viewModel_;
    SendGateState& state_;
    std::optional<QUuid> conversationId_;
};

// The bar above the composer while the last send can still be taken back;
// its button calls SendGate::undo(). It follows the view model's offer, which
// closes by itself a few seconds after the send.
class UndoSendBar final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kText = QStringLiteral("Message sent");

    UndoSendBar(ChatCommands& viewModel, SendGate& gate, ThemeManager& theme, QWidget* parent = nullptr);

    QAbstractButton* undoButton() const { return undo_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatCommands& viewModel_;
    ThemeManager& theme_;
    QAbstractButton* undo_;
};

// The short note above the composer after the mode changed by Shift-Tab:
// shown while it has a text, at the leading side.
class ModeToast final : public QWidget {
    Q_OBJECT

public:
    explicit ModeToast(ThemeManager& theme, QWidget* parent = nullptr);

    void setText(const std::optional<QString>& text);
    QLabel* label() const { return label_; }

private:
    QLabel* label_;
};

} // namespace tolva
