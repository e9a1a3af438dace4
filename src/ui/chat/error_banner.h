#pragma once

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace tolva {

class ChatCommands;
class ThemeManager;

// The chat column's bar for the view model's error message: the message (two
// lines at most) with Retry, which runs the last message again, and Dismiss,
// which clears the message. It is shown exactly while there is a message.
class ErrorBanner final : public QWidget {
    Q_OBJECT

public:
    ErrorBanner(ChatCommands& viewModel, ThemeManager& theme, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return message_; }
    QAbstractButton* retryButton() const { return retry_; }
    QAbstractButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    ChatCommands& viewModel_;
    QLabel* message_;
    QAbstractButton* retry_;
    QAbstractButton* dismiss_;
};

} // namespace tolva
