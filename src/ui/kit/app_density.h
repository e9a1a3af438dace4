#pragma once

#include "core/raw_enum.h"

#include <string_view>
#include <utility>

namespace tolva {

// How tightly views that follow the density space their content; the raw value
// is what "AppDensity" stores.
enum class AppDensity { comfortable, compact };

template<> struct RawValues<AppDensity> {
    static constexpr std::pair<AppDensity, std::u16string_view> table[] = {
        {AppDensity::comfortable, u"comfortable"},
        {AppDensity::compact, u"compact"},
    };
};

// The factor such views multiply their spacing by.
constexpr double spacingScale(AppDensity density) {
    return density == AppDensity::compact ? 0.92 : 1.0;
}

} // namespace tolva
