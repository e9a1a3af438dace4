#pragma once

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace tolva {

class ChatCommands;
class ThemeManager;

// The placeholder of the message area when no conversation is selected: an
// invitation that depends on whether any conversation exists, and the New
// Chat button. It follows the view model's list.
class NoSelectionEmptyState final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kHeadlineWithConversations =
        QStringLiteral("Select a conversation or start a new one");
    inline static const QString kHeadlineWithout = QStringLiteral("No conversations yet");
    // The platform's key for "new" is Ctrl+N here.
    inline static const QString kHint = QStringLiteral("Press Ctrl+N to start a new chat.");

    NoSelectionEmptyState(ChatCommands& viewModel, ThemeManager& theme, QWidget* parent = nullptr);

    QLabel* symbolLabel() const { return symbol_; }
    QLabel* headlineLabel() const { return headline_; }
    QAbstractButton* newChatButton() const { return newChat_; }

private:
    void follow();

    ChatCommands& viewModel_;
    QLabel* symbol_;
    QLabel* headline_;
    QAbstractButton* newChat_;
};

// The two placeholders of the message area, each in a vertical scroll area
// over the window background so that a short window scrolls rather than clips.
namespace EmptyStateViews {

inline const QString kQuestion = QStringLiteral("What can Tolva help with?");

// No conversation selected.
QWidget* noSelectionEmptyState(ChatCommands& viewModel, ThemeManager& theme, QWidget* parent = nullptr);
// A conversation with no messages and nothing streaming: the face and a question.
QWidget* emptyStateView(ThemeManager& theme, QWidget* parent = nullptr);

} // namespace EmptyStateViews

} // namespace tolva
