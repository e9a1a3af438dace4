#pragma once

#include "core/conversation.h"

#include <QWidget>
#include <array>

class QAbstractButton;
class QButtonGroup;

namespace tolva {

class ChatCommands;
class MainWindowUIState;
class ThemeManager;

// The bar over a conversation that has threads or branches: a "View" choice
// of linear, threaded or branched reading, which is stored in the conversation,
// and the button that opens the thread and branch navigator. It shows itself
// only while the current conversation has a thread or a branch.
class ViewModeBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPickerMaxWidth = 300;

    ViewModeBar(ChatCommands& viewModel, MainWindowUIState& state, ThemeManager& theme,
                QWidget* parent = nullptr);

    // The picker's options in the order linear, threaded, branched.
    QAbstractButton* option(Conversation::ConversationViewMode mode) const;
    QAbstractButton* threadNavigationButton() const { return threadNavigation_; }

    // Whether a conversation gets the bar at all: one with neither threads nor
    // branches reads only one way, whatever its stored mode says.
    static bool isShownFor(const std::optional<Conversation>& conversation);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void choose(Conversation::ConversationViewMode mode);

    ChatCommands& viewModel_;
    ThemeManager& theme_;
    QButtonGroup* picker_;
    std::array<QAbstractButton*, 3> options_{};
    QAbstractButton* threadNavigation_;
};

} // namespace tolva
