#pragma once

#include "core/raw_enum.h"

#include <QColor>
#include <string_view>
#include <utility>

namespace tolva {

// The user's accent colour; the raw value is what "AccentColor" stores.
enum class AccentColorOption { purple, blue, green, orange, pink, teal, amber };

template<> struct RawValues<AccentColorOption> {
    static constexpr std::pair<AccentColorOption, std::u16string_view> table[] = {
        {AccentColorOption::purple, u"purple"}, {AccentColorOption::blue, u"blue"},
        {AccentColorOption::green, u"green"},   {AccentColorOption::orange, u"orange"},
        {AccentColorOption::pink, u"pink"},     {AccentColorOption::teal, u"teal"},
        {AccentColorOption::amber, u"amber"},
    };
};

// The option's opaque sRGB colour, as the accent chips show it.
QColor color(AccentColorOption accent);

} // namespace tolva
