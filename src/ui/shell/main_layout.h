#pragma once

#include "os/clock.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/event_bus.h"
#include "ui/shell/main_window_ui_state.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QHBoxLayout;

namespace tolva {

class ChatViewModel;
class SkillProposalStore;

// What the main layout arranges and reads.
struct MainLayoutInputs {
    ThemeManager& themeManager;
    LayoutOptions& layoutOptions;
    // The window's state: the selected panel, the collapsed panel and side bar,
    // and the store the navigator keys live in.
    MainWindowUIState& state;
    // Carries "TolvaToggleNavigator" and "TolvaRevealFile".
    EventBus& eventBus;
    // The conversation side bar and the chat area (chat column with the
    // right-hand panel); the layout takes them over as children.
    QWidget* primarySidebarContent = nullptr;
    QWidget* chatArea = nullptr;
    std::function<void()> onShowLayoutCustomizer;
    // The project the navigator pane shows; without one the pane stays empty.
    ChatViewModel* viewModel = nullptr;
    // The learning tab's dot; the shared store when none.
    SkillProposalStore* proposalStore = nullptr;
    Clock* clock = nullptr;
};

// The main window's working area in one row, leading to trailing: the project
// navigator pane, the primary side bar when it sits on the left, the chat area
// (at most 960 wide and centred in the centred layout), the side bar when it sits
// on the right, and the activity bar with the panel tab strip. Follows the layout
// options as they change; zen mode leaves out everything but the chat area.
class MainLayout final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kNavigatorPaneVisibleKey = QStringLiteral("NavigatorPaneVisible");
    inline static const QString kNavigatorAutoCollapsedSidebarOnceKey =
        QStringLiteral("NavigatorAutoCollapsedSidebarOnce");

    static constexpr int kNavigatorWidth = 240;
    static constexpr int kCenteredChatMaxWidth = 960;
    static constexpr int kPanelStripWidth = 44;

    explicit MainLayout(MainLayoutInputs inputs, QWidget* parent = nullptr);

    bool navigatorPaneVisible() const;

    // Shows or hides the navigator pane. The first time it opens this way it
    // also hides the primary side bar, once for good (remembered across launches).
    void toggleNavigator();
    // Shows the navigator pane (the navigator finds the file itself).
    void revealFile();
    // Shows the navigator pane and has its navigator expand to `path` and select
    // it; a pane opened by this applies it to its first tree.
    void revealFile(const QString& path);

    // The regions, for the window's own wiring.
    QWidget* navigatorPane() const { return navigator_; }
    QWidget* primarySidebarContent() const { return sidebar_; }
    QWidget* chatArea() const { return chatArea_; }
    QWidget* panelStrip() const { return panelStrip_; }

private:
    class ChatFrame;

    void arrange();
    void zenModeChanged(bool on);
    void followFullScreen(bool on);

    MainLayoutInputs inputs_;
    QHBoxLayout* row_ = nullptr;
    QWidget* navigator_ = nullptr;
    QWidget* navigatorDivider_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* sidebarDivider_ = nullptr;
    ChatFrame* chatFrame_ = nullptr;
    QWidget* chatArea_ = nullptr;
    QWidget* panelStripDivider_ = nullptr;
    QWidget* panelStrip_ = nullptr;
    // Zen mode as last seen: only a real change collapses the side bar.
    bool zenMode_;
};

} // namespace tolva
