#pragma once

#include "core/raw_enum.h"

#include <QList>
#include <QString>
#include <string_view>
#include <utility>

namespace tolva {

// The 21 tabs of the settings window, in declaration order; the raw value is
// the tab's identity wherever another window names one.
enum class SettingsTab {
    account,
    providers,
    presets,
    behavior,
    streaming,
    advanced,
    project,
    appearance,
    tools,
    mcp,
    skills,
    soul,
    brain,
    security,
    notifications,
    shortcuts,
    updates,
    data,
    memory,
    privacy,
    about,
};

template<> struct RawValues<SettingsTab> {
    static constexpr std::pair<SettingsTab, std::u16string_view> table[] = {
        {SettingsTab::account, u"account"},
        {SettingsTab::providers, u"providers"},
        {SettingsTab::presets, u"presets"},
        {SettingsTab::behavior, u"behavior"},
        {SettingsTab::streaming, u"streaming"},
        {SettingsTab::advanced, u"advanced"},
        {SettingsTab::project, u"project"},
        {SettingsTab::appearance, u"appearance"},
        {SettingsTab::tools, u"tools"},
        {SettingsTab::mcp, u"mcp"},
        {SettingsTab::skills, u"skills"},
        {SettingsTab::soul, u"soul"},
        {SettingsTab::brain, u"brain"},
        {SettingsTab::security, u"security"},
        {SettingsTab::notifications, u"notifications"},
        {SettingsTab::shortcuts, u"shortcuts"},
        {SettingsTab::updates, u"updates"},
        {SettingsTab::data, u"data"},
        {SettingsTab::memory, u"memory"},
        {SettingsTab::privacy, u"privacy"},
        {SettingsTab::about, u"about"},
    };
};

// The sidebar title of the tab and the window's title while it is shown.
QString label(SettingsTab tab);
// The icon-map key of the tab's own row.
QString icon(SettingsTab tab);

// One group of the sidebar. The label is unique and is the group's identity.
struct SettingsCategory {
    QString icon;
    QString label;
    QList<SettingsTab> tabs;

    bool operator==(const SettingsCategory&) const = default;
};

// The seven groups in sidebar order; together they hold every tab exactly once.
const QList<SettingsCategory>& settingsCategories();

} // namespace tolva
