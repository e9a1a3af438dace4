#pragma once

#include "os/user_defaults.h"
#include "tools/tool_definitions.h"
#include "ui/kit/theme_manager.h"
#include "ui/settings/settings_view_state.h"

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QListWidget;
class QVBoxLayout;

namespace tolva {

class ToggleSwitch;

// The Tools tab: the built-in tools by category, each with a switch; the names
// of those switched off are the user's denylist under "UserToolDenylist",
// which the chat engine reads at the start of every run. The stored list
// always mirrors the tab's working set exactly, so a stored name that matches
// no tool survives single switches; Enable All and Disable All replace it. MCP
// tools are not listed and never denied here.
class ToolsTab final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kCompactToolResultsKey = QStringLiteral("CompactToolResults");

    ToolsTab(UserDefaults& defaults, ThemeManager& theme, SettingsViewState& state,
             QWidget* parent = nullptr);

    // The symbol of a category's row.
    static QString categoryIcon(ToolDefinitions::ToolCategory category);

    QListWidget& categoryList() const { return *categories_; }
    QAbstractButton& enableAll() const { return *enableAll_; }
    QAbstractButton& disableAll() const { return *disableAll_; }
    ToggleSwitch& compactResults() const { return *compact_; }
    // The switch of `name` among the shown category's tools; null when not shown.
    ToggleSwitch* toolSwitch(const QString& name) const;

    // Switches one tool, as its switch does.
    void setToolEnabled(const QString& name, bool enabled);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void store();
    void showTools();
    void showSwitches();

    UserDefaults& defaults_;
    ThemeManager& theme_;
    SettingsViewState& state_;
    QListWidget* categories_ = nullptr;
    QAbstractButton* enableAll_ = nullptr;
    QAbstractButton* disableAll_ = nullptr;
    ToggleSwitch* compact_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<ToggleSwitch*> switches_;
};

} // namespace tolva
