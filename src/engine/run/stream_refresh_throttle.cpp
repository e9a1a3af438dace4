#include "engine/run/stream_refresh_throttle.h"

#include "core/graphemes.h"
#include "engine/run/stream_metrics.h"

#include <cmath>

namespace tolva::StreamRefreshThrottle {

Clock::Duration interval(double tokensPerSecond) {
    return Clock::Duration(std::llround(StreamMetrics::recommendedUpdateInterval(tokensPerSecond) * 1000.0));
}

bool isDue(Clock::Duration sinceLastRefresh, qsizetype grown, double tokensPerSecond,
           bool chunkHasLineBreak) {
    return chunkHasLineBreak || sinceLastRefresh >= interval(tokensPerSecond) ||
           grown >= StreamMetrics::recommendedBatchSize(tokensPerSecond);
}

qsizetype characterCount(const QString& earlier, qsizetype earlierCount, const QString& text) {
    // Longer than any character a text is likely to hold; one longer still is
    // joined from its end, which ends the same way.
    constexpr qsizetype kLastCharacterWindow = 64;
    if (earlier.isEmpty() || !text.startsWith(earlier)) {
        return Graphemes::count(text);
    }
    const QString last = Graphemes::suffix(earlier.right(kLastCharacterWindow), 1);
    return earlierCount - 1 + Graphemes::count(last + text.mid(earlier.size()));
}

} // namespace tolva::StreamRefreshThrottle
