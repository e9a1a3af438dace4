#pragma once

#include "os/clock.h"
#include "ui/sidebar/conversation_row_actions.h"
#include "ui/sidebar/conversation_sidebar.h"

#include <QPointer>
#include <QToolBar>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QStackedLayout;

namespace tolva {

class ChatCommands;
class LayoutOptions;
class MainWindowUIState;
class ThemeManager;

struct SidebarLayoutInputs {
    ThemeManager& themeManager;
    LayoutOptions& layoutOptions;
    // Holds the persisted collapsed flag and the Settings and Profile requests.
    MainWindowUIState& state;
    ChatCommands& viewModel;
    std::function<void()> onOpenFolder;
    ConversationRowServices rowServices = {};
    Clock& clock = Clock::system();
};

// The window's primary side bar: nothing while the side bar is hidden or zen
// mode is on, the conversation sidebar when expanded (made anew each time it
// comes back, so its sections start expanded), and a strip of icon buttons
// when collapsed.
class SidebarLayoutView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 180;
    static constexpr int kIdealWidth = 220;
    static constexpr int kMaximumWidth = 260;
    static constexpr int kStripWidth = 52;

    explicit SidebarLayoutView(SidebarLayoutInputs inputs, QWidget* parent = nullptr);

    // Null while not shown.
    ConversationSidebar* sidebar() const { return sidebar_; }
    QWidget* strip() const { return strip_; }
    QAbstractButton* stripButton(const QString& symbol) const;

    QSize sizeHint() const override;

private:
    void follow();
    QWidget* makeStrip();

    SidebarLayoutInputs inputs_;
    QStackedLayout* stack_;
    QWidget* nothing_;
    QWidget* strip_;
    QPointer<ConversationSidebar> sidebar_;
};

// The window toolbar: New Chat and Settings.
class ToolbarView final : public QToolBar {
    Q_OBJECT
public:
    ToolbarView(ChatCommands& viewModel, MainWindowUIState& state, QWidget* parent = nullptr);
    QAction* newChatAction() const { return newChat_; }
    QAction* settingsAction() const { return settings_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // The icons drawn in the toolbar's text colour: the desktop theme's own
    // colours are made for one background, and vanish on the other.
    void tintIcons();

    QAction* newChat_;
    QAction* settings_;
};

} // namespace tolva
