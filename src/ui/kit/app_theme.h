#pragma once

#include "core/raw_enum.h"
#include "ui/kit/color_scheme.h"

#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>
#include <utility>

namespace tolva {

// The colour themes; the raw value is what "AppTheme" stores.
enum class AppTheme {
    system,
    light,
    dark,
    midnight,
    ocean,
    forest,
    rose,
    cream,
    sepia,
    slate,
    aurora,
    lavender,
    mint,
    berry,
    dusk,
    coffee,
    dracula,
    sunset,
    sand,
    peach,
    ember,
    snow,
    linen,
    graphite,
    amethyst,
    ink,
};

template<> struct RawValues<AppTheme> {
    static constexpr std::pair<AppTheme, std::u16string_view> table[] = {
        {AppTheme::system, u"system"},     {AppTheme::light, u"light"},     {AppTheme::dark, u"dark"},
        {AppTheme::midnight, u"midnight"}, {AppTheme::ocean, u"ocean"},     {AppTheme::forest, u"forest"},
        {AppTheme::rose, u"rose"},         {AppTheme::cream, u"cream"},     {AppTheme::sepia, u"sepia"},
        {AppTheme::slate, u"slate"},       {AppTheme::aurora, u"aurora"},   {AppTheme::lavender, u"lavender"},
        {AppTheme::mint, u"mint"},         {AppTheme::berry, u"berry"},     {AppTheme::dusk, u"dusk"},
        {AppTheme::coffee, u"coffee"},     {AppTheme::dracula, u"dracula"}, {AppTheme::sunset, u"sunset"},
        {AppTheme::sand, u"sand"},         {AppTheme::peach, u"peach"},     {AppTheme::ember, u"ember"},
        {AppTheme::snow, u"snow"},         {AppTheme::linen, u"linen"},     {AppTheme::graphite, u"graphite"},
        {AppTheme::amethyst, u"amethyst"}, {AppTheme::ink, u"ink"},
    };
};

// Names that earlier versions stored under "AppTheme" for themes that were
// renamed since, with the theme each now reads as.
inline constexpr std::pair<std::u16string_view, AppTheme> legacyThemeNames[] = {
    {u"mono", AppTheme::slate},           {u"chatGPT", AppTheme::snow},  {u"anthropicTheme", AppTheme::linen},
    {u"geminiTheme", AppTheme::graphite}, {u"kiro", AppTheme::amethyst}, {u"perplexity", AppTheme::ink},
};

// The theme a stored text names, reading the legacy names as their successors;
// no value for anything else (the match is exact and case-sensitive).
std::optional<AppTheme> themeFromStored(QStringView stored);

// "Midnight".
QString displayName(AppTheme theme);
// The icon-map key shown beside the theme ("moon.stars.fill").
QString icon(AppTheme theme);
// The appearance of the windows; none for `system`, which follows the desktop.
std::optional<ColorScheme> colorScheme(AppTheme theme);

} // namespace tolva
