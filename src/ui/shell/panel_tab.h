#pragma once

#include "core/raw_enum.h"

#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tolva {

// The developer panels the right-hand panel area can show. The raw value is what
// "SelectedPanel" stores, so it must never change; the declaration order is the
// order of the panel strip.
enum class PanelTab {
    chat,
    files,
    preview,
    simulator,
    git,
    tests,
    build,
    assets,
    localization,
    schema,
    profiling,
    logs,
    spm,
    xcode,
    docs,
    terminal,
    appstore,
    accessibility,
    memory,
    learning,
};

namespace PanelTabs {

// One row per tab, in declaration order: every text a tab shows or stores.
struct Entry {
    PanelTab tab;
    std::u16string_view rawValue;
    std::u16string_view label;
    // The icon-map key.
    std::u16string_view icon;
    // The digit of its Ctrl+digit shortcut; none for tabs without one.
    char16_t shortcut;
};

inline constexpr std::array<Entry, 20> kEntries{{
    {PanelTab::chat, u"chat", u"Chat", u"bubble.left.and.bubble.right.fill", u'1'},
    {PanelTab::files, u"files", u"Files", u"folder.fill", u'2'},
    {PanelTab::preview, u"preview", u"Preview", u"eye.fill", u'3'},
    {PanelTab::simulator, u"simulator", u"Simulator", u"iphone", u'4'},
    {PanelTab::git, u"git", u"Git", u"arrow.triangle.branch", u'5'},
    {PanelTab::tests, u"tests", u"Tests", u"checkmark.diamond.fill", u'6'},
    {PanelTab::build, u"build", u"Build", u"hammer.circle", 0},
    {PanelTab::assets, u"assets", u"Assets", u"photo.stack.fill", 0},
    {PanelTab::localization, u"localization", u"Localization", u"globe", 0},
    {PanelTab::schema, u"schema", u"Schema", u"cylinder.split.1x2.fill", 0},
    {PanelTab::profiling, u"profiling", u"Profiling", u"gauge.with.dots.needle.67percent", 0},
    {PanelTab::logs, u"logs", u"Logs", u"doc.text.magnifyingglass", 0},
    {PanelTab::spm, u"spm", u"Packages", u"shippingbox.fill", u'8'},
    {PanelTab::xcode, u"xcode", u"Xcode", u"hammer.fill", 0},
    {PanelTab::docs, u"docs", u"Docs", u"book.fill", u'9'},
    {PanelTab::terminal, u"terminal", u"Terminal", u"terminal.fill", u'7'},
    {PanelTab::appstore, u"appstore", u"App Store", u"bag.fill", 0},
    {PanelTab::accessibility, u"accessibility", u"A11y", u"figure.stand", 0},
    {PanelTab::memory, u"memory", u"Memory", u"brain.head.profile", u'0'},
    {PanelTab::learning, u"learning", u"Learning", u"graduationcap", 0},
}};

constexpr std::array<std::pair<PanelTab, std::u16string_view>, kEntries.size()> rawValueTable() {
    std::array<std::pair<PanelTab, std::u16string_view>, kEntries.size()> table{};
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        table[i] = {kEntries[i].tab, kEntries[i].rawValue};
    }
    return table;
}

// What the strip and its tooltip show ("spm" is "Packages").
QString label(PanelTab tab);
QString icon(PanelTab tab);
// "1" for chat; none for the tabs without a shortcut.
std::optional<QString> shortcut(PanelTab tab);
// The 20 tabs in declaration order.
std::vector<PanelTab> all();

// How every reader of "SelectedPanel" reads it: the tab with that raw value, and
// `chat` for anything else.
PanelTab selectedPanel(QStringView storedRawValue);

} // namespace PanelTabs

template<> struct RawValues<PanelTab> {
    static constexpr auto table = PanelTabs::rawValueTable();
};

} // namespace tolva
