#pragma once

#include "os/clock.h"
#include "ui/shell/panel_tab.h"
#include "ui/shell/panel_tooltip.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

class Transition;

class MainWindowUIState;
class MessageRowButton;
class SkillProposalStore;
class ThemeManager;

// One tab button of the strip: the tab's symbol on a 32 × 32 face, tinted and
// backed while active, with the learning dot where it applies.
class PanelTabButton final : public QAbstractButton {
    Q_OBJECT

public:
    PanelTabButton(ThemeManager& theme, PanelTab tab, QWidget* parent = nullptr);

    PanelTab tab() const { return tab_; }
    bool isActive() const { return active_; }
    void setActive(bool active);
    bool showsBadge() const { return badge_; }
    void setBadge(bool badge);

Q_SIGNALS:
    void hoverEntered();
    void hoverLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ThemeManager& theme_;
    PanelTab tab_;
    bool active_ = false;
    bool badge_ = false;
    Transition* activeFade_ = nullptr;
};

// The narrow strip beside the right-hand panel: a button per panel tab in
// three groups, then "Customize Layout" and the panel's show/hide toggle. A
// click selects a tab and opens the panel, or on the tab shown collapses and
// re-opens it; resting on a button for kHoverDelay shows its tooltip. The
// selected tab and the collapsed flag are the window state's stored values.
class RightPanelSidebar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 44;
    static constexpr Clock::Duration kHoverDelay{200};
    // The tooltip's trailing edge sits this far left of the button.
    static constexpr int kTooltipGap = 8;
    static constexpr std::chrono::milliseconds kTooltipShowDuration{150};
    static constexpr std::chrono::milliseconds kTooltipHideDuration{100};

    RightPanelSidebar(ThemeManager& theme, MainWindowUIState& state, SkillProposalStore& proposals,
                      std::function<void()> onShowLayoutCustomizer, Clock& clock = Clock::system(),
                      QWidget* parent = nullptr);
    ~RightPanelSidebar() override;

    // The tabs of each group, top to bottom.
    static const QList<QList<PanelTab>>& groups();

    PanelTabButton* button(PanelTab tab) const;
    QList<PanelTabButton*> buttons() const { return buttons_; }
    MessageRowButton* customizeButton() const { return customize_; }
    MessageRowButton* panelToggle() const { return toggle_; }
    const std::optional<PanelTab>& hoveredTab() const { return hoveredTab_; }
    // The tooltip shown now, a child of the window; null when none shows.
    PanelTooltip* tooltip() const { return tooltip_; }

    void clickTab(PanelTab tab);
    void togglePanel();
    void hoverEntered(PanelTab tab);
    void hoverLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void restyle();
    void showTooltip(PanelTab tab);
    void hideTooltip();

    ThemeManager& theme_;
    MainWindowUIState& state_;
    SkillProposalStore& proposals_;
    std::function<void()> onShowLayoutCustomizer_;
    Clock& clock_;
    QList<PanelTabButton*> buttons_;
    QList<QWidget*> separators_;
    MessageRowButton* customize_ = nullptr;
    MessageRowButton* toggle_ = nullptr;
    std::optional<PanelTab> hoveredTab_;
    std::unique_ptr<ClockTimer> hoverDebounce_;
    QPointer<PanelTooltip> tooltip_;
};

} // namespace tolva
