#pragma once

#include "ui/kit/theme_manager.h"
#include "ui/settings/settings_tab.h"
#include "ui/settings/settings_view_state.h"

#include <QTreeWidget>

namespace tolva {

// The category list of the settings window. A category of one tab is one row
// under the category's own label and symbol; a category of several tabs is a
// group whose header cannot be selected and whose rows are its tabs. The
// selection is the window state's selected tab, both ways, and the open groups
// are its expanded categories; closing the group of the selected row leaves
// the selection (and the tab shown) as it was.
class SettingsSidebar final : public QTreeWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 200;
    static constexpr int kIdealWidth = 240;
    static constexpr int kMaximumWidth = 280;
    static constexpr int kTabRole = Qt::UserRole + 1;

    SettingsSidebar(ThemeManager& theme, SettingsViewState& state, QWidget* parent = nullptr);

    // The row that selects `tab`.
    QTreeWidgetItem* rowFor(SettingsTab tab) const;
    // The group of a category of several tabs; null for a single-tab category.
    QTreeWidgetItem* groupFor(const QString& categoryLabel) const;

private:
    void recolour();
    void showSelectedTab();

    ThemeManager& theme_;
    SettingsViewState& state_;
    bool following_ = false;
    QColor selectionColour_;
};

} // namespace tolva
