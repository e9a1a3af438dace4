#pragma once

#include "os/user_defaults.h"
#include "ui/kit/theme_manager.h"

#include <QString>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;

namespace tolva {

class ChatViewModel;
class ToggleSwitch;

// How the step limit shown on the Behavior tab repairs a stored value that lies
// outside 5...1000, whoever stored it.
namespace StepLimitRules {
inline constexpr qint64 kStep = 5;
// When the row is shown: a value out of range becomes the default (not the
// nearer bound); none for a value in range or absent.
std::optional<qint64> repairOnShow(std::optional<qint64> stored);
// A value written while the row is shown: clamped into range; none when it is
// in range already, so the rule settles after one pass.
std::optional<qint64> repairOnChange(std::optional<qint64> stored);
} // namespace StepLimitRules

// The Behavior tab: the agent's base system prompt with a reset to the
// built-in one, the step limit of a turn, and whether Return sends. The prompt
// is the chat view model's: every edit is its new prompt at once, stored by it.
// The editor never takes back its own edits from the model, so the cursor and
// the undo history stay where typing left them; a change from elsewhere
// (a preset, the reset) replaces its text.
class BehaviorTab final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kReturnHint =
        QStringLiteral("Press Return to send a message. Shift+Return for a new line.");
    inline static const QString kControlReturnHint =
        QStringLiteral("Press Ctrl+Return to send a message. Return for a new line.");

    BehaviorTab(ChatViewModel& viewModel, UserDefaults& defaults, ThemeManager& theme,
                QWidget* parent = nullptr);

    QPlainTextEdit& promptEditor() const { return *editor_; }
    QAbstractButton& resetButton() const { return *reset_; }
    QAbstractButton& stepDown() const { return *down_; }
    QAbstractButton& stepUp() const { return *up_; }
    QLabel& stepValue() const { return *steps_; }
    ToggleSwitch& returnToSend() const { return *returnToSend_; }
    QLabel& returnHint() const { return *hint_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPrompt();
    void showSteps();
    void step(qint64 by);
    qint64 storedSteps() const;

    ChatViewModel& viewModel_;
    UserDefaults& defaults_;
    QPlainTextEdit* editor_ = nullptr;
    QAbstractButton* reset_ = nullptr;
    QAbstractButton* down_ = nullptr;
    QAbstractButton* up_ = nullptr;
    QLabel* steps_ = nullptr;
    ToggleSwitch* returnToSend_ = nullptr;
    QLabel* hint_ = nullptr;
    bool editing_ = false;
};

} // namespace tolva
