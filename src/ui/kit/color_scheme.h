#pragma once

#include "core/raw_enum.h"

#include <QPalette>
#include <optional>
#include <string_view>
#include <utility>

namespace tolva {

// The light or dark appearance a window is drawn in.
enum class ColorScheme { light, dark };

template<> struct RawValues<ColorScheme> {
    static constexpr std::pair<ColorScheme, std::u16string_view> table[] = {
        {ColorScheme::light, u"light"},
        {ColorScheme::dark, u"dark"},
    };
};

// The window palette for a preferred scheme. Qt has no switch for the desktop's
// appearance, so a chosen scheme gets a palette of its own; with no preference
// the desktop's palette stays as it is.
QPalette appearancePalette(std::optional<ColorScheme> scheme, const QPalette& desktopPalette);

} // namespace tolva
