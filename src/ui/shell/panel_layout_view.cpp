/*
 * Keeps the chat and the right-hand panel in one splitter and derives the panel's presence from
 * the layout options and the window state. Four change signals lead to the same slot, which reads
 * the whole state afresh, so it does not matter which of them fired or in what order. That slot
 * alone creates, replaces and deletes the panel, while the frame around it lives as long as the
 * view and carries the width limits and the fade.
 */
#include "ui/shell/panel_layout_view.h"

#include "ui/kit/layout_options.h"
#include "ui/kit/reveal_animator.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/placeholder_view.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace tolva {

PanelLayoutView::PanelLayoutView(ThemeManager& theme, LayoutOptions& layoutOptions, MainWindowUIState& state,
                                 QWidget* chatDetailView, PanelFactory makePanel, QWidget* parent)
    : QWidget(parent), theme_(theme), layoutOptions_(layoutOptions), state_(state),
      makePanel_(std::move(makePanel)) {
    setObjectName(QStringLiteral("PanelLayoutView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    // Reparenting hands the chat view to the splitter, which deletes it along with its other
    // children.
    chatDetailView->setParent(splitter_);
    chatDetailView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    splitter_->addWidget(chatDetailView);
    panelFrame_ = new QWidget(splitter_);
    panelFrame_->setObjectName(QStringLiteral("RightPanel"));
    panelFrame_->setMinimumWidth(kPanelMinimumWidth);
    panelFrame_->setMaximumWidth(kPanelMaximumWidth);
    auto* frame = new QVBoxLayout(panelFrame_);
    frame->setContentsMargins(0, 0, 0, 0);
    splitter_->addWidget(panelFrame_);
    // When the window is resized, the chat takes up the difference and the panel keeps its width.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    row->addWidget(splitter_);
    // Starts hidden, so the first follow() below sees a panel that was not shown and gives it the
    // ideal width if it has to appear.
    panelFrame_->hide();
    panelMotion_ = new RevealAnimator(*panelFrame_, Transition::Curve::easeInOut, kPanelFade, kPanelFade, {});

    connect(&layoutOptions_, &LayoutOptions::panelVisibleChanged, this, &PanelLayoutView::follow);
    connect(&layoutOptions_, &LayoutOptions::zenModeChanged, this, &PanelLayoutView::follow);
    connect(&state_, &MainWindowUIState::rightPanelCollapsedChanged, this, &PanelLayoutView::follow);
    connect(&state_, &MainWindowUIState::selectedPanelChanged, this, &PanelLayoutView::follow);
    // The signals report only changes, so the state that already holds is applied here.
    follow();
}

// A raw value that is not a known tab reads as chat and so hides the panel: with the other three
// conditions met, "files" gives true, while "chat" or an unknown word gives false.
bool PanelLayoutView::showRightPanel(bool panelVisible, bool zenMode, bool rightPanelCollapsed,
                                     QStringView selectedPanelRaw) {
    return panelVisible && !zenMode && !rightPanelCollapsed &&
           PanelTabs::selectedPanel(selectedPanelRaw) != PanelTab::chat;
}

bool PanelLayoutView::showRightPanel() const {
    return showRightPanel(layoutOptions_.panelVisible(), layoutOptions_.zenMode(),
                          state_.rightPanelCollapsed(), state_.selectedPanelRaw());
}

// follow() uses this as the text of the placeholder. There is no default case, so a compiler that
// checks switches over enumerations can report a tab added without a name.
QString PanelLayoutView::panelName(PanelTab tab) {
    switch (tab) {
    case PanelTab::chat:
        return {};
    case PanelTab::files:
        return QStringLiteral("ProjectNavigatorView");
    case PanelTab::preview:
        return QStringLiteral("SwiftUIPreviewPanel");
    case PanelTab::simulator:
        return QStringLiteral("SimulatorDashboardView");
    case PanelTab::git:
        return QStringLiteral("GitPanelView");
    case PanelTab::tests:
        return QStringLiteral("TestExplorerView");
    case PanelTab::build:
        return QStringLiteral("BuildConsolePanel");
    case PanelTab::assets:
        return QStringLiteral("AssetManagerPanel");
    case PanelTab::localization:
        return QStringLiteral("LocalizationPanel");
    case PanelTab::schema:
        return QStringLiteral("SchemaEditorPanel");
    case PanelTab::profiling:
        return QStringLiteral("ProfilingPanel");
    case PanelTab::logs:
        return QStringLiteral("LogViewerPanel");
    case PanelTab::spm:
        return QStringLiteral("SPMDashboardView");
    case PanelTab::xcode:
        return QStringLiteral("XcodeProjectView");
    case PanelTab::docs:
        return QStringLiteral("AppleDocSearchPanel");
    case PanelTab::terminal:
        return QStringLiteral("InlineTerminalView");
    case PanelTab::appstore:
        return QStringLiteral("AppStoreToolsView");
    case PanelTab::accessibility:
        return QStringLiteral("AccessibilityAuditView");
    case PanelTab::memory:
        return QStringLiteral("MemoryPanel");
    case PanelTab::learning:
        return QStringLiteral("LearningPanel");
    }
    return {};
}

void PanelLayoutView::follow() {
    const bool show = showRightPanel();
    const PanelTab tab = PanelTabs::selectedPanel(state_.selectedPanelRaw());
    // isHidden() tells whether the frame itself was hidden; isVisible() would also be false while
    // the window around it is not yet on screen.
    const bool wasShown = !panelFrame_->isHidden();
    // The panel toggle and zen mode fade the panel in and out over 0.15 s.
    const RevealAnimator::Timed fade{Transition::Curve::easeInOut, kPanelFade, kPanelFade};
    // Has to run while the frame still holds its panel, because the steps below delete the panel
    // and hide the frame.
    if (wasShown && !show) {
        RevealAnimator::playLeaving(*panelFrame_, *this, fade, {});
    }
    if (!show || tab != shownTab_) {
        // The panel leaves the hierarchy; shown again, it starts afresh.
        delete panel_;
        shownTab_ = PanelTab::chat;
    }
    if (show && !panel_) {
        // An empty factory and one that returns null both lead to the placeholder.
        panel_ = makePanel_ ? makePanel_(tab, panelFrame_) : nullptr;
        if (!panel_) {
            panel_ = new PlaceholderView(panelName(tab), theme_, &ThemePalette::bgSidebar, panelFrame_);
        }
        panelFrame_->layout()->addWidget(panel_);
        shownTab_ = tab;
    }
    panelFrame_->setVisible(show);
    // Only an appearing panel is sized, so changing tabs keeps the width the user dragged. At a
    // splitter width of 1000 and a handle of 1, the chat gets 659 and the panel 340. Before the
    // first layout the width may be tiny, and the floor of 680 keeps the chat's share positive.
    if (show && !wasShown) {
        const int total = std::max(splitter_->width(), kPanelIdealWidth * 2);
        splitter_->setSizes({total - kPanelIdealWidth - splitter_->handleWidth(), kPanelIdealWidth});
        // Shown above for the sizing, the frame is hidden again so that the animator brings it in
        // from the hidden state.
        panelFrame_->hide();
        panelMotion_->setShown(true);
    }
}

} // namespace tolva

#include "moc_panel_layout_view.cpp"
