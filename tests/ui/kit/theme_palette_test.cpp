/*
 * Pins the colours that ThemePalette gives for a theme and an accent. tokens() flattens a palette
 * into an array in a fixed order, and describe() turns a colour into short text to compare with
 * the tables; kTokenNames, in the same order, names the token in a failure. Themes in kFixedThemes
 * have literal colours throughout, while system, light and dark hold adaptive surface and text
 * colours that get a value only when resolved against a QPalette. The last two tests make such
 * palettes with appearancePalette: one resolves theme colours against them, the other checks the
 * function itself.
 */
#include "support/qt_printers.h"
#include "ui/kit/color_scheme.h"
#include "ui/kit/theme_palette.h"

#include <QGuiApplication>
#include <array>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// "#RRGGBB", with "@x" for a colour whose opacity is multiplied by x.
QString describe(const ThemeColor& color) {
    // An adaptive colour gets a fixed word that matches no entry of the tables, so a fixed theme
    // that hands one out fails with a readable message.
    if (color.isAdaptive()) {
        return QStringLiteral("adaptive");
    }
    // HexRgb leaves out the colour's own alpha; only the opacity factor is written, below. QColor
    // prints lower-case hex digits, hence the upper-casing to match the tables.
    QString text = color.baseColor().name(QColor::HexRgb).toUpper();
    if (color.opacityFactor() != 1.0F) {
        text += u'@' + QString::number(color.opacityFactor());
    }
    return text;
}

// Sizes the array from tokens(), the list of names and each table row. A new token has to go into
// all of them at the same position.
constexpr int kTokenCount = 13;

// The order is a contract with the tables and names below. Indexes 0 to 9 are surfaces, borders
// and text; 10 to 12 are the accent and its dark and light variants, which the adaptive test
// reaches by number.
std::array<ThemeColor, kTokenCount> tokens(const ThemePalette& p) {
    return {p.bgDark(),
            p.bgSidebar(),
            p.bgCard(),
            p.bgElevated(),
            p.bgInput(),
            p.borderSubtle(),
            p.borderCrisp(),
            p.textPrimary(),
            p.textSecondary(),
            p.textMuted(),
            p.effectiveAccent(),
            p.effectiveAccentDarkVariant(),
            p.effectiveAccentLightVariant()};
}

const char* const kTokenNames[kTokenCount] = {"bgDark",
                                              "bgSidebar",
                                              "bgCard",
                                              "bgElevated",
                                              "bgInput",
                                              "borderSubtle",
                                              "borderCrisp",
                                              "textPrimary",
                                              "textSecondary",
                                              "textMuted",
                                              "effectiveAccent",
                                              "effectiveAccentDarkVariant",
                                              "effectiveAccentLightVariant"};

// A null token is skipped by the comparison. A row with fewer than 13 strings still compiles, and
// the language fills its tail with nulls, so count the strings when editing a row.
struct FixedThemeRow {
    AppTheme theme;
    // In token order; graphite's accent is checked on its own.
    const char* tokens[kTokenCount];
};

// Colour and opacity are given separately: ocean's two borders share #B0D4DF and differ only in
// the factors 0.4 and 0.6. Graphite has a null only for the accent itself; its two variants are
// compared like the rest and must be the same for every accent.
const FixedThemeRow kFixedThemes[] = {
    {AppTheme::midnight,
     {"#000000", "#000000", "#050505", "#0F0F0F", "#0A0A0A", "#E8E3D9@0.15", "#E8E3D9@0.25", "#E8E3D9",
      "#B8B2A8", "#8C8780", "#E8E3D9", "#C7C2B8", "#F5F0E8"}},
    {AppTheme::ocean,
     {"#E5F2F6", "#EDF6F9", "#F9FBFC", "#F9FCFD", "#F2F9FB", "#B0D4DF@0.4", "#B0D4DF@0.6", "#1C1C1F",
      "#595961", "#73737A", "#38B5B5", "#1E9090", "#66D9D9"}},
    {AppTheme::forest,
     {"#E5F3EA", "#EDF9F0", "#F9FCF9", "#F9FDFA", "#F2FBF4", "#98D1A8@0.4", "#98D1A8@0.6", "#1C1C1F",
      "#595961", "#73737A", "#38C77D", "#289E61", "#66E699"}},
    {AppTheme::rose,
     {"#F8E8ED", "#FCEFF2", "#FDF2F5", "#FEF8FA", "#FDF4F7", "#E8B8C8@0.4", "#E8B8C8@0.6", "#1C1C1F",
      "#595961", "#73737A", "#D44C82", "#B73165", "#ED89A9"}},
    {AppTheme::cream,
     {"#FAF6F0", "#F8F4ED", "#FDFAF5", "#FEFDF9", "#FCF8F2", "#C9B8A8@0.35", "#C9B8A8@0.6", "#1C1C1F",
      "#595961", "#73737A", "#8B7355", "#6B573E", "#B29C7C"}},
    {AppTheme::sepia,
     {"#2A2520", "#2D2822", "#352F28", "#423A32", "#3D352C", "#5C4D43@0.6", "#6B5B4F@0.7", "#F2F2F7",
      "#B8B8C2", "#9999A6", "#E6A23C", "#C7842B", "#EDBF75"}},
    {AppTheme::slate,
     {"#1A1D21", "#1E2226", "#24282E", "#2E343C", "#2A2F36", "#3D4654@0.6", "#4A5568@0.7", "#F2F2F7",
      "#B8B8C2", "#9999A6", "#63B3ED", "#4495D3", "#8ECBF7"}},
    {AppTheme::aurora,
     {"#1A1625", "#1F1B2E", "#252033", "#322B48", "#2D2740", "#4A3F62@0.6", "#5B4D7A@0.7", "#F2F2F7",
      "#B8B8C2", "#9999A6", "#A78BFA", "#8368E0", "#C7B2FF"}},
    {AppTheme::lavender,
     {"#F5F4F9", "#F4F2F7", "#FBFAFD", "#FDFCFE", "#F7F6FA", "#C0B6D3@0.3", "#C0B6D3@0.5", "#1C1C1F",
      "#595961", "#73737A", "#A682D3", "#8766B2", "#D3BDE7"}},
    {AppTheme::mint,
     {"#F0F8F4", "#ECF6F2", "#F6FCF9", "#F9FDFB", "#F3FAF6", "#91CCAA@0.3", "#91CCAA@0.5", "#1C1C1F",
      "#595961", "#73737A", "#38B082", "#28845E", "#66E6A6"}},
    {AppTheme::berry,
     {"#1A0A1A", "#1F0C1F", "#2D142D", "#421F42", "#3A1A3A", "#A150A1@0.4", "#A150A1@0.6", "#F2F2F7",
      "#B8B8C2", "#9999A6", "#F977C9", "#CE56A1", "#FF9EDB"}},
    {AppTheme::dusk,
     {"#0F172A", "#121B2A", "#1E293B", "#2A3648", "#243042", "#556D85@0.4", "#556D85@0.6", "#F2F2F7",
      "#B8B8C2", "#9999A6", "#8EBBF8", "#6B94CE", "#B2D9FF"}},
    {AppTheme::coffee,
     {"#1C1917", "#191614", "#292524", "#3C3634", "#342F2D", "#776A62@0.4", "#776A62@0.6", "#F2F2F7",
      "#B8B8C2", "#9999A6", "#DDA15E", "#B37B3F", "#FACC94"}},
    {AppTheme::dracula,
     {"#282A36", "#1D1E25", "#44475A", "#575A6D", "#505365", "#676E82@0.4", "#676E82@0.6", "#F2F2F7",
      "#B8B8C2", "#9999A6", "#FF79C6", "#D3609E", "#FFABDE"}},
    {AppTheme::sunset,
     {"#FCF0E6", "#FAF2EA", "#FEF9F5", "#FFFCF9", "#FCF4EC", "#EF9E7B@0.3", "#EF9E7B@0.5", "#1C1C1F",
      "#595961", "#73737A", "#F47D37", "#D16128", "#FFA673"}},
    {AppTheme::sand,
     {"#F5EFE8", "#F7F1EB", "#F9F4EE", "#FCF7F2", "#F4EEE7", "#CCB094@0.3", "#CCB094@0.5", "#1C1C1F",
      "#595961", "#73737A", "#C18D5F", "#996B41", "#E6B280"}},
    {AppTheme::peach,
     {"#FDF4F0", "#FCF4F0", "#FEF7F5", "#FFFAF8", "#FBF3EF", "#EC9F9E@0.3", "#EC9F9E@0.5", "#1C1C1F",
      "#595961", "#73737A", "#EF7575", "#D15252", "#FFA6A6"}},
    {AppTheme::ember,
     {"#1F1F20", "#242425", "#2E2E2F", "#424243", "#383839", "#DA3333@0.3", "#DA3333@0.5", "#F2F2F7",
      "#B8B8C2", "#9999A6", "#EF3838", "#D12E2E", "#FF7373"}},
    {AppTheme::snow,
     {"#FFFFFF", "#F9F9F9", "#FFFFFF", "#FCFCFC", "#F6F6F6", "#000000@0.08", "#000000@0.15", "#000000",
      "#595959", "#8C8C8C", "#000000", "#333333", "#666666"}},
    {AppTheme::linen,
     {"#FAF7F2", "#F0EBE3", "#F5F0E8", "#F9F5EE", "#F7F3EC", "#D48C4E@0.2", "#D48C4E@0.4", "#1C1C1F",
      "#595961", "#73737A", "#D4754E", "#AF5E38", "#EB9E6B"}},
    {AppTheme::graphite,
     {"#1B1C1F", "#1F2024", "#282A2E", "#383A3F", "#303136", "#FFFFFF@0.08", "#FFFFFF@0.12", "#F2F2F7",
      "#B8B8C2", "#9999A6", nullptr, "#4285F4", "#A6CCFF"}},
    {AppTheme::amethyst,
     {"#5B21B6", "#4C199E", "#662AC1", "#7138CE", "#6B31C7", "#FFFFFF@0.15", "#FFFFFF@0.25", "#FFFFFF",
      "#D9D9E6", "#B8B8C7", "#FFFFFF", "#D9D9D9", "#FFFFFF"}},
    {AppTheme::ink,
     {"#0D0D0D", "#0A0A0A", "#1A1A1C", "#2A2A2E", "#222225", "#2DD4BF@0.15", "#2DD4BF@0.3", "#F0F0F2",
      "#A0A0A8", "#6B6B75", "#2DD4BF", "#14B8A6", "#5EEAD4"}},
};

TEST(ThemePaletteTest, FixedThemesDrawWithTheirOwnColoursWhateverTheAccent) {
    // The 3 stands for system, light and dark, which have no row. With 23 rows the enum must have
    // 26 cases, so a theme added without a row fails here.
    EXPECT_EQ(std::size(kFixedThemes) + 3, allCases<AppTheme>().size());
    for (const FixedThemeRow& row : kFixedThemes) {
        for (const AccentColorOption accent : allCases<AccentColorOption>()) {
            // The loops cover each pair of theme and accent, and a failed comparison names only
            // the token, so the trace supplies the pair.
            SCOPED_TRACE(rawValue(row.theme).toStdString() + " with " + rawValue(accent).toStdString());
            const auto actual = tokens(ThemePalette{row.theme, accent});
            for (int i = 0; i < kTokenCount; ++i) {
                if (row.tokens[i] != nullptr) {
                    EXPECT_EQ(describe(actual[i]), QString::fromLatin1(row.tokens[i])) << kTokenNames[i];
                }
            }
        }
    }
}

// Covers the null in graphite's row above. Purple and pink share one colour, green and teal
// another, orange and amber a third, and blue has its own.
TEST(ThemePaletteTest, GraphiteMapsTheSevenAccentsOntoFourOfItsOwn) {
    const std::pair<AccentColorOption, const char*> cases[] = {
        {AccentColorOption::purple, "#ED5244"}, {AccentColorOption::pink, "#ED5244"},
        {AccentColorOption::blue, "#4285F4"},   {AccentColorOption::green, "#309D4A"},
        {AccentColorOption::teal, "#309D4A"},   {AccentColorOption::orange, "#FBBC04"},
        {AccentColorOption::amber, "#FBBC04"},
    };
    for (const auto& [accent, expected] : cases) {
        SCOPED_TRACE(rawValue(accent).toStdString());
        EXPECT_EQ(describe(ThemePalette{AppTheme::graphite, accent}.effectiveAccent()),
                  QString::fromLatin1(expected));
    }
}

// One set of expected values serves all three themes: the palette's tokens do not differ between
// system, light and dark. The difference comes in later, through the QPalette they are resolved
// against.
TEST(ThemePaletteTest, AdaptiveThemesFollowTheWindowAndTheUsersAccent) {
    struct AccentRow {
        AccentColorOption accent;
        const char* accentTokens[3];
    };
    const AccentRow rows[] = {
        {AccentColorOption::purple, {"#8F56FF", "#6732D8", "#BD9CFF"}},
        {AccentColorOption::blue, {"#3E88F9", "#2D63D8", "#73A6FF"}},
        {AccentColorOption::green, {"#38C77D", "#289E61", "#66E699"}},
        {AccentColorOption::orange, {"#FF9533", "#D8711E", "#FFBF73"}},
        {AccentColorOption::pink, {"#EF5389", "#C8376B", "#FF8CBF"}},
        {AccentColorOption::teal, {"#38B5B5", "#1E9090", "#66D9D9"}},
        {AccentColorOption::amber, {"#FFBF00", "#CE9500", "#FFE673"}},
    };
    // Follows tokens() from bgDark to textMuted, so index i means the same token in both arrays.
    // Some roles serve twice: bgDark and bgSidebar are both the window background, and borderCrisp
    // is borderSubtle's separator at 0.9 of its opacity.
    const std::array<ThemeColor, 10> surfacesAndText = {
        PlatformColor::windowBackground,        PlatformColor::windowBackground,
        PlatformColor::controlBackground,       PlatformColor::controlBackground,
        PlatformColor::textBackground,          PlatformColor::separator,
        PlatformColor::separator.opacity(0.9F), PlatformColor::primaryForeground,
        PlatformColor::secondaryForeground,     PlatformColor::secondaryForeground.opacity(0.7F),
    };
    for (const AppTheme theme : {AppTheme::system, AppTheme::light, AppTheme::dark}) {
        for (const AccentRow& row : rows) {
            SCOPED_TRACE(rawValue(theme).toStdString() + " with " + rawValue(row.accent).toStdString());
            const auto actual = tokens(ThemePalette{theme, row.accent});
            for (std::size_t i = 0; i < surfacesAndText.size(); ++i) {
                // Compared as theme colours and not through describe(), which gives the same word
                // for every adaptive colour and would let two swapped roles pass.
                EXPECT_TRUE(actual[i] == surfacesAndText[i]) << kTokenNames[i];
            }
            // The accent tokens come after the ten above, so they start at index 10. They are
            // literal colours even in these themes, which is why describe() can print them.
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(describe(actual[10 + i]), QString::fromLatin1(row.accentTokens[i]))
                    << kTokenNames[10 + i];
            }
            // Ties the palette's accent to color(), so that the two cannot drift apart unnoticed.
            EXPECT_EQ(actual[10].baseColor(), color(row.accent));
        }
    }
}

TEST(ThemePaletteTest, AdaptiveColoursResolveInTheWindowsAppearance) {
    // One palette, made for the dark theme, is resolved against both appearances below. The
    // outcome depends on the QPalette passed in, not on the theme the palette was made with.
    const ThemePalette palette{AppTheme::dark, AccentColorOption::teal};
    const QPalette dark = appearancePalette(ColorScheme::dark, QGuiApplication::palette());
    const QPalette light = appearancePalette(ColorScheme::light, QGuiApplication::palette());

    EXPECT_EQ(palette.bgDark().resolved(dark), dark.color(QPalette::Window));
    EXPECT_NE(palette.bgDark().resolved(dark), palette.bgDark().resolved(light));
    EXPECT_GT(palette.textPrimary().resolved(dark).lightness(),
              palette.textPrimary().resolved(light).lightness());
    // A reduced opacity multiplies the role's own alpha.
    EXPECT_NEAR(palette.borderCrisp().resolved(dark).alphaF(),
                palette.borderSubtle().resolved(dark).alphaF() * 0.9, 0.01);
    // The accent keeps its literal teal under the dark palette; it is the same value as in the
    // table of the adaptive test.
    EXPECT_EQ(palette.effectiveAccent().resolved(dark).name().toUpper(), QStringLiteral("#38B5B5"));
    // A fixed colour ignores the appearance.
    const ThemePalette snow{AppTheme::snow, AccentColorOption::purple};
    EXPECT_EQ(snow.borderSubtle().resolved(dark), snow.borderSubtle().resolved(light));
    // The tolerance leaves room for an alpha rounded to eight bits: 0.08 * 255 is 20.4, and 20 /
    // 255 is about 0.078.
    EXPECT_NEAR(snow.borderSubtle().resolved(dark).alphaF(), 0.08, 0.005);
}

TEST(ThemePaletteTest, NoPreferredSchemeKeepsTheDesktopPalette) {
    QPalette desktop;
    // An unusual window colour, so that a call which replaced it would show. Without a scheme it
    // must come back unchanged; with one, the scheme decides which window is darker, although the
    // same desktop palette goes in.
    desktop.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(appearancePalette(std::nullopt, desktop).color(QPalette::Window), QColor(0x12, 0x34, 0x56));
    EXPECT_LT(appearancePalette(ColorScheme::dark, desktop).color(QPalette::Window).lightness(),
              appearancePalette(ColorScheme::light, desktop).color(QPalette::Window).lightness());
}

} // namespace
} // namespace tolva
