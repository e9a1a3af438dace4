/*
 * Builds the chat's display settings from the user defaults, giving each missing value a fallback,
 * and tells which keys such a reading depends on.
 */
#include "ui/kit/chat_display_settings.h"

#include <algorithm>

namespace tolva {

namespace {

// A debounce past this would make streaming look stalled.
constexpr qint64 kLongestDebounceMs = 1000;

} // namespace

ChatDisplaySettings ChatDisplaySettings::read(const UserDefaults& defaults) {
    ChatDisplaySettings settings;
    const QString style = defaults.string(kStreamingAnimationStyleKey).value_or(QString());
    settings.style = fromRaw<StreamingAnimationStyle>(style).value_or(kDefaultStreamingAnimationStyle);
    // Clamped before it becomes a duration: a stored 5000 reads as 1000, and -20 as 0.
    settings.debounce = std::chrono::milliseconds(
        std::clamp<qint64>(defaults.integer(kDebounceKey).value_or(0), 0, kLongestDebounceMs));
    settings.showTokenCount = defaults.boolean(kShowTokenCountKey).value_or(false);
    // Only the two other behaviours are matched by name, so an absent or unknown value ends as
    // always.
    const QString scroll = defaults.string(kAutoScrollKey).value_or(QString());
    settings.autoScroll = scroll == u"last-message" ? AutoScroll::lastMessage
                          : scroll == u"manual"     ? AutoScroll::manual
                                                    : AutoScroll::always;
    return settings;
}

// Has to name every key read() uses.
bool ChatDisplaySettings::isKey(const QString& key) {
    return key == kStreamingAnimationStyleKey || key == kDebounceKey || key == kShowTokenCountKey ||
           key == kAutoScrollKey;
}

} // namespace tolva
