/*
 * Checks the panel tabs against one hand-written table, so that a changed text, order or shortcut
 * shows up as a failing row. The first test walks the list of tabs and the table side by side, and
 * turns each raw value into a tab and back. The second feeds in texts that are no raw value, and
 * expects both an empty result from the parser and chat from the selection.
 */
#include "support/qt_printers.h"
#include "ui/shell/panel_tab.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

struct Row {
    PanelTab tab;
    const char* rawValue;
    const char* label;
    const char* icon;
    const char* shortcut; // empty: none
};

// The stored, shown and shortcut texts; the raw values are stored and must never change.
constexpr Row kTable[] = {
    {PanelTab::chat, "chat", "Chat", "bubble.left.and.bubble.right.fill", "1"},
    {PanelTab::files, "files", "Files", "folder.fill", "2"},
    {PanelTab::preview, "preview", "Preview", "eye.fill", "3"},
    {PanelTab::simulator, "simulator", "Simulator", "iphone", "4"},
    {PanelTab::git, "git", "Git", "arrow.triangle.branch", "5"},
    {PanelTab::tests, "tests", "Tests", "checkmark.diamond.fill", "6"},
    {PanelTab::build, "build", "Build", "hammer.circle", ""},
    {PanelTab::assets, "assets", "Assets", "photo.stack.fill", ""},
    {PanelTab::localization, "localization", "Localization", "globe", ""},
    {PanelTab::schema, "schema", "Schema", "cylinder.split.1x2.fill", ""},
    {PanelTab::profiling, "profiling", "Profiling", "gauge.with.dots.needle.67percent", ""},
    {PanelTab::logs, "logs", "Logs", "doc.text.magnifyingglass", ""},
    {PanelTab::spm, "spm", "Packages", "shippingbox.fill", "8"},
    {PanelTab::xcode, "xcode", "Xcode", "hammer.fill", ""},
    {PanelTab::docs, "docs", "Docs", "book.fill", "9"},
    {PanelTab::terminal, "terminal", "Terminal", "terminal.fill", "7"},
    {PanelTab::appstore, "appstore", "App Store", "bag.fill", ""},
    {PanelTab::accessibility, "accessibility", "A11y", "figure.stand", ""},
    {PanelTab::memory, "memory", "Memory", "brain.head.profile", "0"},
    {PanelTab::learning, "learning", "Learning", "graduationcap", ""},
};

TEST(PanelTab, EveryTabHasItsTextsInStripOrder) {
    const std::vector<PanelTab> all = PanelTabs::all();
    // This has to stop the test: the loop takes its bound from the tabs but indexes the table, so
    // a longer list would read past the table's end.
    ASSERT_EQ(all.size(), std::size(kTable));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = kTable[i];
        SCOPED_TRACE(row.rawValue);
        EXPECT_EQ(all[i], row.tab);
        EXPECT_EQ(rawValue(row.tab), QString::fromLatin1(row.rawValue));
        EXPECT_EQ(fromRaw<PanelTab>(QString::fromLatin1(row.rawValue)), row.tab);
        EXPECT_EQ(PanelTabs::label(row.tab), QString::fromLatin1(row.label));
        EXPECT_EQ(PanelTabs::icon(row.tab), QString::fromLatin1(row.icon));
        const auto shortcut = PanelTabs::shortcut(row.tab);
        // An empty literal starts with its terminating zero, so build's "" takes the else branch
        // and expects no value at all, while chat's "1" is compared as text.
        if (*row.shortcut) {
            EXPECT_EQ(shortcut, QString::fromLatin1(row.shortcut));
        } else {
            EXPECT_FALSE(shortcut.has_value());
        }
    }
}

TEST(PanelTab, OnlyExactRawValuesNameATabAndTheSelectionFallsBackToChat) {
    // Case, labels and stray spaces all count as different: "Packages" is what spm shows, not what
    // it stores.
    for (const char* text : {"Chat", "packages", "Packages", "", " chat", "chat "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(fromRaw<PanelTab>(QString::fromLatin1(text)).has_value());
        EXPECT_EQ(PanelTabs::selectedPanel(QString::fromLatin1(text)), PanelTab::chat);
    }
    // Without a match that succeeds, a selection that answered chat to everything would pass.
    EXPECT_EQ(PanelTabs::selectedPanel(u"spm"), PanelTab::spm);
}

} // namespace
} // namespace tolva
