#include "ui/kit/app_theme.h"

#include <array>
#include <cstddef>

namespace tolva {

namespace {

struct ThemeInfo {
    AppTheme theme;
    std::u16string_view displayName;
    std::u16string_view icon;
    std::optional<ColorScheme> scheme;
};

constexpr auto kLight = ColorScheme::light;
constexpr auto kDark = ColorScheme::dark;

// In declaration order, so a theme's row is found by its value.
constexpr std::array<ThemeInfo, 26> kThemes{{
    {AppTheme::system, u"System", u"circle.lefthalf.filled", std::nullopt},
    {AppTheme::light, u"Light", u"sun.max.fill", kLight},
    {AppTheme::dark, u"Dark", u"moon.fill", kDark},
    {AppTheme::midnight, u"Midnight", u"moon.stars.fill", kDark},
    {AppTheme::ocean, u"Ocean", u"drop.fill", kLight},
    {AppTheme::forest, u"Forest", u"leaf.fill", kLight},
    {AppTheme::rose, u"Rose", u"heart.fill", kLight},
    {AppTheme::cream, u"Cream", u"sun.horizon.fill", kLight},
    {AppTheme::sepia, u"Sepia", u"photo.fill", kDark},
    {AppTheme::slate, u"Slate", u"square.fill", kDark},
    {AppTheme::aurora, u"Aurora", u"sparkles", kDark},
    {AppTheme::lavender, u"Lavender", u"wand.and.stars", kLight},
    {AppTheme::mint, u"Mint", u"leaf.arrow.triangle.circlepath", kLight},
    {AppTheme::berry, u"Berry", u"checkmark.seal.fill", kDark},
    {AppTheme::dusk, u"Dusk", u"moon.haze.fill", kDark},
    {AppTheme::coffee, u"Coffee", u"mug.fill", kDark},
    {AppTheme::dracula, u"Dracula", u"lightspectrum.horizontal", kDark},
    {AppTheme::sunset, u"Sunset", u"sun.horizon.fill", kLight},
    {AppTheme::sand, u"Sand", u"hourglass", kLight},
    {AppTheme::peach, u"Peach", u"heart.fill", kLight},
    {AppTheme::ember, u"Ember", u"flame.fill", kDark},
    {AppTheme::snow, u"Snow", u"bubble.left.fill", kLight},
    {AppTheme::linen, u"Linen", u"sparkle", kLight},
    {AppTheme::graphite, u"Graphite", u"pencil", kDark},
    {AppTheme::amethyst, u"Amethyst", u"bolt.fill", kDark},
    {AppTheme::ink, u"Ink", u"globe", kDark},
}};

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
    return kThemes[static_cast<std::size_t>(theme)];
}

QString text(std::u16string_view view) {
    return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size()));
}

} // namespace

std::optional<AppTheme> themeFromStored(QStringView stored) {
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
