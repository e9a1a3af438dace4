#pragma once

#include "core/raw_enum.h"

#include <QString>

#include <string_view>
#include <utility>

namespace tolva {

// The choices of the streaming settings' animation picker. Only the picker reads
// the setting; no behaviour depends on it.
enum class StreamingAnimationStyle { smooth, typewriter, instant };

template <> struct RawValues<StreamingAnimationStyle> {
    static constexpr std::pair<StreamingAnimationStyle, std::u16string_view> table[] = {
        {StreamingAnimationStyle::smooth, u"smooth"},
        {StreamingAnimationStyle::typewriter, u"typewriter"},
        {StreamingAnimationStyle::instant, u"instant"},
    };
};

inline const QString kStreamingAnimationStyleKey = QStringLiteral("StreamingAnimationStyle");
inline constexpr StreamingAnimationStyle kDefaultStreamingAnimationStyle = StreamingAnimationStyle::smooth;

} // namespace tolva
