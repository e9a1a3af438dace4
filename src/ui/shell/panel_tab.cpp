/*
 * Answers questions about a tab by using its enumerator as an index into a constant table, and
 * turns stored text back into a tab, with chat for unknown text.
 */
#include "ui/shell/panel_tab.h"

namespace tolva::PanelTabs {

namespace {

const Entry& entry(PanelTab tab) {
    return kEntries[static_cast<std::size_t>(tab)];
}

QString text(std::u16string_view view) {
    return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size()));
}

// The table is indexed by the case, so its order must be the declaration order.
constexpr bool entriesInDeclarationOrder() {
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        if (static_cast<std::size_t>(kEntries[i].tab) != i) {
            return false;
        }
    }
    return true;
}
// Fails the build when rows are swapped or left out, since an unfilled row counts as chat. A new
// tab also needs a larger array: the check walks the rows, not the enumerators.
static_assert(entriesInDeclarationOrder());

} // namespace

QString label(PanelTab tab) {
    return text(entry(tab).label);
}

QString icon(PanelTab tab) {
    return text(entry(tab).icon);
}

std::optional<QString> shortcut(PanelTab tab) {
    const char16_t digit = entry(tab).shortcut;
    if (digit == 0) {
        return std::nullopt;
    }
    return QString(QChar(digit));
}

std::vector<PanelTab> all() {
    return allCases<PanelTab>();
}

PanelTab selectedPanel(QStringView storedRawValue) {
    return fromRaw<PanelTab>(storedRawValue).value_or(PanelTab::chat);
}

} // namespace tolva::PanelTabs
