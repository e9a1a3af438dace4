/*
 * Answers what a theme is called, which icon it has and which appearance it asks for, all from one
 * constant table indexed by the enum value. A compile-time check ties that table to the raw names
 * in the header, so lookups need no search. Stored text goes the other way, through the legacy
 * names first and then the raw names.
 */
#include "ui/kit/app_theme.h"

#include <array>
#include <cstddef>

namespace tolva {

namespace {

// The views point at string literals, so they stay valid for the whole run.
struct ThemeInfo {
    AppTheme theme;
    std::u16string_view displayName;
    std::u16string_view icon;
    std::optional<ColorScheme> scheme;
};

constexpr auto kLightScheme = ColorScheme::light;
constexpr auto kDarkScheme = ColorScheme::dark;

// In declaration order, so a theme's row is found by its value.
constexpr std::array<ThemeInfo, 26> kThemes{{
    {AppTheme::system, u"System", u"circle.lefthalf.filled", std::nullopt},
    {AppTheme::light, u"Light", u"sun.max.fill", kLightScheme},
    {AppTheme::dark, u"Dark", u"moon.fill", kDarkScheme},
    {AppTheme::midnight, u"Midnight", u"moon.stars.fill", kDarkScheme},
    {AppTheme::ocean, u"Ocean", u"drop.fill", kLightScheme},
    {AppTheme::forest, u"Forest", u"leaf.fill", kLightScheme},
    {AppTheme::rose, u"Rose", u"heart.fill", kLightScheme},
    {AppTheme::cream, u"Cream", u"sun.horizon.fill", kLightScheme},
    {AppTheme::sepia, u"Sepia", u"photo.fill", kDarkScheme},
    {AppTheme::slate, u"Slate", u"square.fill", kDarkScheme},
    {AppTheme::aurora, u"Aurora", u"sparkles", kDarkScheme},
    {AppTheme::lavender, u"Lavender", u"wand.and.stars", kLightScheme},
    {AppTheme::mint, u"Mint", u"leaf.arrow.triangle.circlepath", kLightScheme},
    {AppTheme::berry, u"Berry", u"checkmark.seal.fill", kDarkScheme},
    {AppTheme::dusk, u"Dusk", u"moon.haze.fill", kDarkScheme},
    {AppTheme::coffee, u"Coffee", u"mug.fill", kDarkScheme},
    {AppTheme::dracula, u"Dracula", u"lightspectrum.horizontal", kDarkScheme},
    {AppTheme::sunset, u"Sunset", u"sun.horizon.fill", kLightScheme},
    {AppTheme::sand, u"Sand", u"hourglass", kLightScheme},
    {AppTheme::peach, u"Peach", u"heart.fill", kLightScheme},
    {AppTheme::ember, u"Ember", u"flame.fill", kDarkScheme},
    {AppTheme::snow, u"Snow", u"bubble.left.fill", kLightScheme},
    {AppTheme::linen, u"Linen", u"sparkle", kLightScheme},
    {AppTheme::graphite, u"Graphite", u"pencil", kDarkScheme},
    {AppTheme::amethyst, u"Amethyst", u"bolt.fill", kDarkScheme},
    {AppTheme::ink, u"Ink", u"globe", kDarkScheme},
}};

// Compares each row's position with its enum value and with the raw table. A swapped pair fails,
// and so does a row left out at the end, because the array fills up with zero values that read as
// `system`. A new theme needs its row in both tables at the same position.
constexpr bool inDeclarationOrder() {
    for (std::size_t i = 0; i < kThemes.size(); ++i) {
        if (static_cast<std::size_t>(kThemes[i].theme) != i ||
            RawValues<AppTheme>::table[i].first != kThemes[i].theme) {
            return false;
        }
    }
    return std::size(RawValues<AppTheme>::table) == kThemes.size();
}
static_assert(inDeclarationOrder());

const ThemeInfo& infoOf(AppTheme theme) {
    // The index is not checked, so the argument must be one of the enumerators.
    return kThemes[static_cast<std::size_t>(theme)];
}

QString text(std::u16string_view view) {
    // The length is passed along because a view does not promise a terminating null.
    return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size()));
}

} // namespace

std::optional<AppTheme> themeFromStored(QStringView stored) {
    // A legacy name is translated before the current ones are tried: "mono" gives slate here,
    // while "slate" matches no legacy name and is found by fromRaw().
    for (const auto& [legacy, successor] : legacyThemeNames) {
        if (stored == QStringView(legacy.data(), static_cast<qsizetype>(legacy.size()))) {
            return successor;
        }
    }
    return fromRaw<AppTheme>(stored);
}

QString displayName(AppTheme theme) {
    return text(infoOf(theme).displayName);
}

QString icon(AppTheme theme) {
    return text(infoOf(theme).icon);
}

std::optional<ColorScheme> colorScheme(AppTheme theme) {
    return infoOf(theme).scheme;
}

} // namespace tolva
