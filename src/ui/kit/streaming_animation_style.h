#pragma once

#include "core/raw_enum.h"

#include <QString>
#include <string_view>
#include <utility>

namespace tolva {

// How a streaming answer appears: smooth shows the text as it arrives, after
// the markdown debounce; typewriter reveals it character by character;
// instant draws each arrival at once, without the debounce or the cursor.
enum class StreamingAnimationStyle { smooth, typewriter, instant };

template<> struct RawValues<StreamingAnimationStyle> {
    static constexpr std::pair<StreamingAnimationStyle, std::u16string_view> table[] = {
        {StreamingAnimationStyle::smooth, u"smooth"},
        {StreamingAnimationStyle::typewriter, u"typewriter"},
        {StreamingAnimationStyle::instant, u"instant"},
    };
};

inline const QString kStreamingAnimationStyleKey = QStringLiteral("StreamingAnimationStyle");
inline constexpr StreamingAnimationStyle kDefaultStreamingAnimationStyle = StreamingAnimationStyle::smooth;

} // namespace tolva
