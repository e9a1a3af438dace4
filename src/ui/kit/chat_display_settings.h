#pragma once

#include "os/user_defaults.h"
#include "ui/kit/streaming_animation_style.h"

#include <QString>
#include <chrono>

namespace tolva {

// How the chat draws streamed answers and follows new rows, as the Streaming
// and Advanced settings store it. Read afresh whenever one of the keys changes.
struct ChatDisplaySettings {
    inline static const QString kDebounceKey = QStringLiteral("StreamDebounceMs");
    inline static const QString kShowTokenCountKey = QStringLiteral("ShowTokenCount");
    inline static const QString kAutoScrollKey = QStringLiteral("AutoScrollBehavior");

    // "always": the list keeps the end in view while the reader is there;
    // "last-message": each new message is brought into view from its top and
    // its growth is not followed; "manual": the list never moves by itself.
    enum class AutoScroll { always, lastMessage, manual };

    StreamingAnimationStyle style = kDefaultStreamingAnimationStyle;
    // The rest before a growing answer's markdown is parsed again.
    std::chrono::milliseconds debounce{0};
    bool showTokenCount = false;
    AutoScroll autoScroll = AutoScroll::always;

    // Absent or unreadable values read as the tabs show them: smooth, 0 ms, no
    // token count, always.
    static ChatDisplaySettings read(const UserDefaults& defaults);
    static bool isKey(const QString& key);

    bool operator==(const ChatDisplaySettings&) const = default;
};

} // namespace tolva
