#pragma once

#include "core/raw_enum.h"

#include <string_view>
#include <utility>

namespace tolva {

// The text size of the views that follow it (code blocks, tool results,
// markdown); the raw value is what "AppContentSize" stores.
enum class AppContentSize { small, medium, large };

template<> struct RawValues<AppContentSize> {
    static constexpr std::pair<AppContentSize, std::u16string_view> table[] = {
        {AppContentSize::small, u"small"},
        {AppContentSize::medium, u"medium"},
        {AppContentSize::large, u"large"},
    };
};

// The factor such views multiply their base text sizes by.
constexpr double textScale(AppContentSize size) {
    switch (size) {
    case AppContentSize::small:
        return 0.92;
    case AppContentSize::medium:
        return 1.0;
    case AppContentSize::large:
        return 1.12;
    }
    return 1.0;
}

} // namespace tolva
