#pragma once

#include "ui/shell/panel_tab.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace tolva {

class MessageRowGlyph;
class ThemeManager;

// The card the panel strip shows beside a tab button after the pointer rests
// on it: the tab's symbol, name and shortcut, one sentence about the panel and
// a small drawn hint of what the panel looks like. A child of the window,
// drawn over its content; it takes no input.
class PanelTooltip final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 220;
    static constexpr int kPreviewHeight = 48;

    PanelTooltip(ThemeManager& theme, PanelTab tab, QWidget* parent = nullptr);

    PanelTab tab() const { return tab_; }
    // One sentence about the panel.
    static QString description(PanelTab tab);
    // Whether the tab has a drawn preview of its own; the others show their
    // symbol, faint, in its place.
    static bool hasOwnPreview(PanelTab tab);
    // "Meta+1" for a tab with a shortcut; empty for the others.
    static QString shortcutText(PanelTab tab);

    // The shortcut chip; null for a tab without a shortcut.
    QLabel* shortcutChip() const { return chip_; }
    QLabel* descriptionLabel() const { return description_; }
    QWidget* previewBox() const { return preview_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    ThemeManager& theme_;
    PanelTab tab_;
    MessageRowGlyph* icon_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* chip_ = nullptr;
    QLabel* description_ = nullptr;
    QWidget* preview_ = nullptr;
};

} // namespace tolva
