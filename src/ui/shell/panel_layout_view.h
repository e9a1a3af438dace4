#pragma once

#include "ui/shell/panel_tab.h"

#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>
#include <chrono>
#include <functional>

class QSplitter;

namespace tolva {

class RevealAnimator;

class LayoutOptions;
class MainWindowUIState;
class ThemeManager;

// The chat area of the main window: the chat column alone, or the chat column
// and the selected developer panel side by side with a draggable divider. The
// panel is built anew each time it appears or its tab changes.
class PanelLayoutView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPanelMinimumWidth = 280;
    static constexpr int kPanelIdealWidth = 340;
    static constexpr int kPanelMaximumWidth = 500;
    static constexpr std::chrono::milliseconds kPanelFade{150};

    // Makes the panel of a tab; the default makes the stand-in of its panel.
    // Makes the panel of a tab; nullptr where the tab has none of its own (a placeholder shows).
    using PanelFactory = std::function<QWidget*(PanelTab tab, QWidget* parent)>;

    PanelLayoutView(ThemeManager& theme, LayoutOptions& layoutOptions, MainWindowUIState& state,
                    QWidget* chatDetailView, PanelFactory makePanel = {}, QWidget* parent = nullptr);

    // The split shows exactly when every one of these holds.
    static bool showRightPanel(bool panelVisible, bool zenMode, bool rightPanelCollapsed,
                               QStringView selectedPanelRaw);
    bool showRightPanel() const;

    // The name of the view that shows `tab`; empty for chat, which has none.
    static QString panelName(PanelTab tab);

    QSplitter& splitter() const { return *splitter_; }
    // The panel shown now; null while the chat is alone.
    QWidget* rightPanelContent() const { return panel_; }

private:
    void follow();

    ThemeManager& theme_;
    LayoutOptions& layoutOptions_;
    MainWindowUIState& state_;
    PanelFactory makePanel_;
    QSplitter* splitter_;
    QWidget* panelFrame_;
    RevealAnimator* panelMotion_ = nullptr;
    QPointer<QWidget> panel_;
    PanelTab shownTab_ = PanelTab::chat;
};

} // namespace tolva
