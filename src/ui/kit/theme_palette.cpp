/*
 * Holds the colour tables behind the palette tokens and picks each token's colour from them.
 * Surface and text getters go through surfacesOf() or textsOf(), which choose between one shared
 * adaptive set and a row of kFixedThemes found by the theme's enum value. The accent getters make
 * the same split, but in the adaptive themes the user's accent option picks the colour. Because
 * rows are found by position, table order must follow enum order, and a static assertion stops the
 * build when the theme table drifts from it. The tables are constants, so a lookup has no state to
 * keep in step.
 */
#include "ui/kit/theme_palette.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tolva {

namespace {

// Filled by position, both in surfaces() and in kAdaptiveSurfaces. All members have the same type,
// so reordering them here without reordering both initialisers would still compile and swap
// colours silently.
struct Surfaces {
    ThemeColor bgDark, bgSidebar, bgCard, bgElevated, bgInput, borderSubtle, borderCrisp;
};

struct Texts {
    ThemeColor primary, secondary, muted;
};

struct Accents {
    ThemeColor accent, dark, light;
};

// The theme member serves only the compile-time order check; lookups go by row index and do not
// compare it.
struct FixedTheme {
    AppTheme theme;
    Surfaces surfaces;
    Texts texts;
    Accents accents;
};

constexpr ThemeColor hex(std::uint32_t rgb) {
    return ThemeColor::hex(rgb);
}

// The five backgrounds are opaque and so can be plain RGB values, while the borders come as
// ThemeColor because the rows give them an opacity.
constexpr Surfaces surfaces(std::uint32_t bgDark, std::uint32_t bgSidebar, std::uint32_t bgCard,
                            std::uint32_t bgElevated, std::uint32_t bgInput, ThemeColor borderSubtle,
                            ThemeColor borderCrisp) {
    return {hex(bgDark),  hex(bgSidebar), hex(bgCard), hex(bgElevated),
            hex(bgInput), borderSubtle,   borderCrisp};
}

// The primary colour is a ThemeColor so that a row can pass a named one, as amethyst does with
// PlatformColor::white.
constexpr Texts texts(ThemeColor primary, std::uint32_t secondary, std::uint32_t muted) {
    return {primary, hex(secondary), hex(muted)};
}

// The argument order is accent, darker shade, lighter shade, so in the ocean row 0x38B5B5 is the
// accent, 0x1E9090 the darker and 0x66D9D9 the lighter.
constexpr Accents accents(std::uint32_t accent, std::uint32_t dark, std::uint32_t light) {
    return {hex(accent), hex(dark), hex(light)};
}

// The text colours that most light and most dark themes share.
constexpr Texts kLightThemeTexts = texts(hex(0x1C1C1F), 0x595961, 0x73737A);
constexpr Texts kDarkThemeTexts = texts(hex(0xF2F2F7), 0xB8B8C2, 0x9999A6);

// Every theme after `dark`, in declaration order.
constexpr std::array<FixedTheme, 23> kFixedThemes{{
    {AppTheme::midnight,
     surfaces(0x000000, 0x000000, 0x050505, 0x0F0F0F, 0x0A0A0A, hex(0xE8E3D9).opacity(0.15F),
              hex(0xE8E3D9).opacity(0.25F)),
     texts(hex(0xE8E3D9), 0xB8B2A8, 0x8C8780), accents(0xE8E3D9, 0xC7C2B8, 0xF5F0E8)},
    {AppTheme::ocean,
     surfaces(0xE5F2F6, 0xEDF6F9, 0xF9FBFC, 0xF9FCFD, 0xF2F9FB, hex(0xB0D4DF).opacity(0.4F),
              hex(0xB0D4DF).opacity(0.6F)),
     kLightThemeTexts, accents(0x38B5B5, 0x1E9090, 0x66D9D9)},
    {AppTheme::forest,
     surfaces(0xE5F3EA, 0xEDF9F0, 0xF9FCF9, 0xF9FDFA, 0xF2FBF4, hex(0x98D1A8).opacity(0.4F),
              hex(0x98D1A8).opacity(0.6F)),
     kLightThemeTexts, accents(0x38C77D, 0x289E61, 0x66E699)},
    {AppTheme::rose,
     surfaces(0xF8E8ED, 0xFCEFF2, 0xFDF2F5, 0xFEF8FA, 0xFDF4F7, hex(0xE8B8C8).opacity(0.4F),
              hex(0xE8B8C8).opacity(0.6F)),
     kLightThemeTexts, accents(0xD44C82, 0xB73165, 0xED89A9)},
    {AppTheme::cream,
     surfaces(0xFAF6F0, 0xF8F4ED, 0xFDFAF5, 0xFEFDF9, 0xFCF8F2, hex(0xC9B8A8).opacity(0.35F),
              hex(0xC9B8A8).opacity(0.6F)),
     kLightThemeTexts, accents(0x8B7355, 0x6B573E, 0xB29C7C)},
    {AppTheme::sepia,
     surfaces(0x2A2520, 0x2D2822, 0x352F28, 0x423A32, 0x3D352C, hex(0x5C4D43).opacity(0.6F),
              hex(0x6B5B4F).opacity(0.7F)),
     kDarkThemeTexts, accents(0xE6A23C, 0xC7842B, 0xEDBF75)},
    {AppTheme::slate,
     surfaces(0x1A1D21, 0x1E2226, 0x24282E, 0x2E343C, 0x2A2F36, hex(0x3D4654).opacity(0.6F),
              hex(0x4A5568).opacity(0.7F)),
     kDarkThemeTexts, accents(0x63B3ED, 0x4495D3, 0x8ECBF7)},
    {AppTheme::aurora,
     surfaces(0x1A1625, 0x1F1B2E, 0x252033, 0x322B48, 0x2D2740, hex(0x4A3F62).opacity(0.6F),
              hex(0x5B4D7A).opacity(0.7F)),
     kDarkThemeTexts, accents(0xA78BFA, 0x8368E0, 0xC7B2FF)},
    {AppTheme::lavender,
     surfaces(0xF5F4F9, 0xF4F2F7, 0xFBFAFD, 0xFDFCFE, 0xF7F6FA, hex(0xC0B6D3).opacity(0.3F),
              hex(0xC0B6D3).opacity(0.5F)),
     kLightThemeTexts, accents(0xA682D3, 0x8766B2, 0xD3BDE7)},
    {AppTheme::mint,
     surfaces(0xF0F8F4, 0xECF6F2, 0xF6FCF9, 0xF9FDFB, 0xF3FAF6, hex(0x91CCAA).opacity(0.3F),
              hex(0x91CCAA).opacity(0.5F)),
     kLightThemeTexts, accents(0x38B082, 0x28845E, 0x66E6A6)},
    {AppTheme::berry,
     surfaces(0x1A0A1A, 0x1F0C1F, 0x2D142D, 0x421F42, 0x3A1A3A, hex(0xA150A1).opacity(0.4F),
              hex(0xA150A1).opacity(0.6F)),
     kDarkThemeTexts, accents(0xF977C9, 0xCE56A1, 0xFF9EDB)},
    {AppTheme::dusk,
     surfaces(0x0F172A, 0x121B2A, 0x1E293B, 0x2A3648, 0x243042, hex(0x556D85).opacity(0.4F),
              hex(0x556D85).opacity(0.6F)),
     kDarkThemeTexts, accents(0x8EBBF8, 0x6B94CE, 0xB2D9FF)},
    {AppTheme::coffee,
     surfaces(0x1C1917, 0x191614, 0x292524, 0x3C3634, 0x342F2D, hex(0x776A62).opacity(0.4F),
              hex(0x776A62).opacity(0.6F)),
     kDarkThemeTexts, accents(0xDDA15E, 0xB37B3F, 0xFACC94)},
    {AppTheme::dracula,
     surfaces(0x282A36, 0x1D1E25, 0x44475A, 0x575A6D, 0x505365, hex(0x676E82).opacity(0.4F),
              hex(0x676E82).opacity(0.6F)),
     kDarkThemeTexts, accents(0xFF79C6, 0xD3609E, 0xFFABDE)},
    {AppTheme::sunset,
     surfaces(0xFCF0E6, 0xFAF2EA, 0xFEF9F5, 0xFFFCF9, 0xFCF4EC, hex(0xEF9E7B).opacity(0.3F),
              hex(0xEF9E7B).opacity(0.5F)),
     kLightThemeTexts, accents(0xF47D37, 0xD16128, 0xFFA673)},
    {AppTheme::sand,
     surfaces(0xF5EFE8, 0xF7F1EB, 0xF9F4EE, 0xFCF7F2, 0xF4EEE7, hex(0xCCB094).opacity(0.3F),
              hex(0xCCB094).opacity(0.5F)),
     kLightThemeTexts, accents(0xC18D5F, 0x996B41, 0xE6B280)},
    {AppTheme::peach,
     surfaces(0xFDF4F0, 0xFCF4F0, 0xFEF7F5, 0xFFFAF8, 0xFBF3EF, hex(0xEC9F9E).opacity(0.3F),
              hex(0xEC9F9E).opacity(0.5F)),
     kLightThemeTexts, accents(0xEF7575, 0xD15252, 0xFFA6A6)},
    {AppTheme::ember,
     surfaces(0x1F1F20, 0x242425, 0x2E2E2F, 0x424243, 0x383839, hex(0xDA3333).opacity(0.3F),
              hex(0xDA3333).opacity(0.5F)),
     kDarkThemeTexts, accents(0xEF3838, 0xD12E2E, 0xFF7373)},
    {AppTheme::snow,
     surfaces(0xFFFFFF, 0xF9F9F9, 0xFFFFFF, 0xFCFCFC, 0xF6F6F6, hex(0x000000).opacity(0.08F),
              hex(0x000000).opacity(0.15F)),
     texts(hex(0x000000), 0x595959, 0x8C8C8C), accents(0x000000, 0x333333, 0x666666)},
    {AppTheme::linen,
     surfaces(0xFAF7F2, 0xF0EBE3, 0xF5F0E8, 0xF9F5EE, 0xF7F3EC, hex(0xD48C4E).opacity(0.2F),
              hex(0xD48C4E).opacity(0.4F)),
     kLightThemeTexts, accents(0xD4754E, 0xAF5E38, 0xEB9E6B)},
    // Its accent follows the user's choice; see graphiteAccent().
    {AppTheme::graphite,
     surfaces(0x1B1C1F, 0x1F2024, 0x282A2E, 0x383A3F, 0x303136, hex(0xFFFFFF).opacity(0.08F),
              hex(0xFFFFFF).opacity(0.12F)),
     kDarkThemeTexts, accents(0x4285F4, 0x4285F4, 0xA6CCFF)},
    {AppTheme::amethyst,
     surfaces(0x5B21B6, 0x4C199E, 0x662AC1, 0x7138CE, 0x6B31C7, hex(0xFFFFFF).opacity(0.15F),
              hex(0xFFFFFF).opacity(0.25F)),
     texts(PlatformColor::white, 0xD9D9E6, 0xB8B8C7), accents(0xFFFFFF, 0xD9D9D9, 0xFFFFFF)},
    {AppTheme::ink,
     surfaces(0x0D0D0D, 0x0A0A0A, 0x1A1A1C, 0x2A2A2E, 0x222225, hex(0x2DD4BF).opacity(0.15F),
              hex(0x2DD4BF).opacity(0.3F)),
     texts(hex(0xF0F0F2), 0xA0A0A8, 0x6B6B75), accents(0x2DD4BF, 0x14B8A6, 0x5EEAD4)},
}};

// The enum value that corresponds to row 0. A theme's row is its enum value minus this, so slate,
// declared six places after midnight, is row 6.
constexpr std::size_t kFirstFixedTheme = static_cast<std::size_t>(AppTheme::midnight);

// Proves at compile time that row i holds the theme whose value is kFirstFixedTheme + i. If the
// ocean and forest rows were swapped, row 1 would hold a theme that belongs in row 2 and the check
// would fail.
constexpr bool fixedThemesInDeclarationOrder() {
    for (std::size_t i = 0; i < kFixedThemes.size(); ++i) {
        if (static_cast<std::size_t>(kFixedThemes[i].theme) != kFirstFixedTheme + i) {
            return false;
        }
    }
    // The loop sees only rows that exist, so this catches a theme added at the end of the enum and
    // its raw-value table without a row here.
    return kFirstFixedTheme + kFixedThemes.size() == std::size(RawValues<AppTheme>::table);
}
static_assert(fixedThemesInDeclarationOrder());

// `system`, `light` and `dark` leave the surfaces and text to the window's
// appearance.
constexpr Surfaces kAdaptiveSurfaces{
    PlatformColor::windowBackground,        PlatformColor::windowBackground, PlatformColor::controlBackground,
    PlatformColor::controlBackground,       PlatformColor::textBackground,   PlatformColor::separator,
    PlatformColor::separator.opacity(0.9F),
};
// Opacities multiply, so the muted text is the window text at 0.55 * 0.7 = 0.385.
constexpr Texts kAdaptiveTexts{
    PlatformColor::primaryForeground,
    PlatformColor::secondaryForeground,
    PlatformColor::secondaryForeground.opacity(0.7F),
};

// The darker and lighter shades of each accent option, in declaration order;
// the accent itself is the option's colour.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 7> kAccentVariants{{
    {0x6732D8, 0xBD9CFF}, // purple
    {0x2D63D8, 0x73A6FF}, // blue
    {0x289E61, 0x66E699}, // green
    {0xD8711E, 0xFFBF73}, // orange
    {0xC8376B, 0xFF8CBF}, // pink
    {0x1E9090, 0x66D9D9}, // teal
    {0xCE9500, 0xFFE673}, // amber
}};
// Compares only the lengths. The order of the pairs has to be kept in step with AccentColorOption
// by hand, since the lookup uses the option's value as the index.
static_assert(kAccentVariants.size() == std::size(RawValues<AccentColorOption>::table));

// Must name exactly the themes declared before midnight: whatever returns false here is looked up
// in kFixedThemes, which has no row for them.
bool isAdaptive(AppTheme theme) {
    return theme == AppTheme::system || theme == AppTheme::light || theme == AppTheme::dark;
}

// Requires a theme for which isAdaptive() is false. For an earlier enum value the unsigned
// subtraction would wrap to a huge index, and the array access is unchecked, so the callers in
// this file test isAdaptive() first.
const FixedTheme& fixedTheme(AppTheme theme) {
    return kFixedThemes[static_cast<std::size_t>(theme) - kFirstFixedTheme];
}

// Both branches are constants with static storage, so the returned reference stays valid and no
// set of colours is copied.
const Surfaces& surfacesOf(AppTheme theme) {
    return isAdaptive(theme) ? kAdaptiveSurfaces : fixedTheme(theme).surfaces;
}

const Texts& textsOf(AppTheme theme) {
    return isAdaptive(theme) ? kAdaptiveTexts : fixedTheme(theme).texts;
}

// Folds the seven accent options onto four colours: purple and pink share one, green and teal
// another, orange and amber a third, and blue has its own.
ThemeColor graphiteAccent(AccentColorOption accent) {
    switch (accent) {
    case AccentColorOption::purple:
    case AccentColorOption::pink:
        return hex(0xED5244);
    case AccentColorOption::blue:
        return hex(0x4285F4);
    case AccentColorOption::green:
    case AccentColorOption::teal:
        return hex(0x309D4A);
    case AccentColorOption::orange:
    case AccentColorOption::amber:
        return hex(0xFBBC04);
    }
    // Reached only by a value outside the enumerators, which gets the same colour as blue. With no
    // default label in the switch, compilers can warn when a new option is left unhandled.
    return hex(0x4285F4);
}

} // namespace

// The surface getters look the theme up on each call, so a changed theme field takes effect at the
// next read. Under an adaptive theme the result is a palette role and needs resolved() before it
// can be painted.
ThemeColor ThemePalette::bgDark() const {
    return surfacesOf(theme).bgDark;
}
ThemeColor ThemePalette::bgSidebar() const {
    return surfacesOf(theme).bgSidebar;
}
ThemeColor ThemePalette::bgCard() const {
    return surfacesOf(theme).bgCard;
}
ThemeColor ThemePalette::bgElevated() const {
    return surfacesOf(theme).bgElevated;
}
ThemeColor ThemePalette::bgInput() const {
    return surfacesOf(theme).bgInput;
}
ThemeColor ThemePalette::borderSubtle() const {
    return surfacesOf(theme).borderSubtle;
}
ThemeColor ThemePalette::borderCrisp() const {
    return surfacesOf(theme).borderCrisp;
}
// For slate this is the fixed 0xF2F2F7; for light or dark it is the WindowText role, so the actual
// colour depends on the palette it is resolved with.
ThemeColor ThemePalette::textPrimary() const {
    return textsOf(theme).primary;
}
ThemeColor ThemePalette::textSecondary() const {
    return textsOf(theme).secondary;
}
ThemeColor ThemePalette::textMuted() const {
    return textsOf(theme).muted;
}

// In the adaptive themes the option's colour is wrapped as a fixed one, so unlike the surfaces it
// stays the same under a light and a dark palette.
ThemeColor ThemePalette::effectiveAccent() const {
    if (isAdaptive(theme)) {
        return ThemeColor::fixed(color(accent));
    }
    // Has to come before the table lookup, which would return graphite's row colour whatever
    // option the user chose.
    if (theme == AppTheme::graphite) {
        return graphiteAccent(accent);
    }
    return fixedTheme(theme).accents.accent;
}

// In an adaptive theme the accent option indexes kAccentVariants: blue is the second entry, so its
// darker shade is 0x2D63D8. In a fixed theme, graphite included, the shade comes from the theme's
// row and the option is not consulted.
ThemeColor ThemePalette::effectiveAccentDarkVariant() const {
    return isAdaptive(theme) ? hex(kAccentVariants[static_cast<std::size_t>(accent)].first)
                             : fixedTheme(theme).accents.dark;
}

// Same lookup with the second half of the pair, so blue gives 0x73A6FF here.
ThemeColor ThemePalette::effectiveAccentLightVariant() const {
    return isAdaptive(theme) ? hex(kAccentVariants[static_cast<std::size_t>(accent)].second)
                             : fixedTheme(theme).accents.light;
}

} // namespace tolva
