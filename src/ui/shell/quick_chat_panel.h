#pragma once

#include "ui/shell/quick_chat_presenter.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace tolva {

class ChatCommands;
class Spinner;
class ThemeManager;
class UserDefaults;

// What the floating panel shows: a small chat over the main window's view
// model. A question typed here is a user message of the current conversation;
// the panel follows the live answer, and afterwards shows the end of the last
// one.
class QuickChatPopover final : public QWidget {
    Q_OBJECT

public:
    enum class AnswerForm { none, live, lastAnswer };

    static constexpr qsizetype kLastAnswerLength = 500;
    inline static const QString kPinnedKey = QStringLiteral("QuickChatPinned");
    inline static const QString kThinking = QStringLiteral("Thinking…");

    QuickChatPopover(ChatCommands& viewModel, ThemeManager& theme, UserDefaults& defaults,
                     std::function<void()> onDismiss, QWidget* parent = nullptr);

    // The text of the current conversation's last assistant message.
    static std::optional<QString> lastAssistantMessage(const ChatCommands& viewModel);

    AnswerForm answerForm() const { return form_; }
    // What the answer region shows; empty with no region.
    QString answerText() const;
    QLineEdit& input() const { return *input_; }
    QAbstractButton& sendButton() const { return *send_; }
    QAbstractButton& pinButton() const { return *pin_; }
    QAbstractButton& closeButton() const { return *close_; }

    // Hands the typed text to the chat; refused while it is blank or a run is
    // in progress, the text then staying in the field.
    void sendMessage();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void refreshPin();
    void refreshSend();
    bool pinned() const;

    ChatCommands& viewModel_;
    ThemeManager& theme_;
    UserDefaults& defaults_;
    std::function<void()> onDismiss_;
    AnswerForm form_ = AnswerForm::none;
    Spinner* headerSpinner_ = nullptr;
    QAbstractButton* pin_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QWidget* answerRegion_ = nullptr;
    QScrollArea* answerScroll_ = nullptr;
    QWidget* thinkingRow_ = nullptr;
    QLabel* answer_ = nullptr;
    QLineEdit* input_ = nullptr;
    QAbstractButton* send_ = nullptr;
};

// The quick-chat panel the global hot key toggles: a small window that floats
// above the others at the top right of the primary screen's available area.
// Each showing builds a fresh panel, so typed text does not outlive a closing.
// On X11 the panel takes the keyboard focus; on Wayland the compositor places it.
class QuickChatPanel final : public QObject, public QuickChatPresenter {
    Q_OBJECT

public:
    static constexpr QSize kSize{380, 300};
    // From the available area's right edge to the panel's left edge, and from its top.
    static constexpr int kRightOffset = 400;
    static constexpr int kTopOffset = 20;

    QuickChatPanel(ChatCommands& viewModel, ThemeManager& theme, UserDefaults& defaults,
                   QObject* parent = nullptr);
    ~QuickChatPanel() override;

    bool isVisible() const override { return visible_; }
    // Shows a new panel, or closes the one on screen.
    void show() override;
    void dismiss() override;

    // Null while no panel is on screen.
    QWidget* panel() const { return panel_; }
    QuickChatPopover* popover() const { return popover_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ChatCommands& viewModel_;
    ThemeManager& theme_;
    UserDefaults& defaults_;
    QPointer<QWidget> panel_;
    QPointer<QuickChatPopover> popover_;
    bool visible_ = false;
};

} // namespace tolva
