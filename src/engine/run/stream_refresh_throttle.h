#pragma once

#include "os/clock.h"

#include <QString>

namespace tolva {

// Paces the redraws of the live answer while a turn streams, so that a fast
// stream does not redraw the chat for every chunk: the faster the tokens come,
// the more often and the less at a time the answer is redrawn, and a chunk with
// a line break is shown at once. Pure; the turn keeps the time and length of
// its last redraw.
namespace StreamRefreshThrottle {

// The time after which the next chunk is shown whatever it adds: 8, 16, 25 or
// 33 ms from the fastest stream to the slowest.
Clock::Duration interval(double tokensPerSecond);

// Whether the chunk just received is shown now. `sinceLastRefresh` is the time
// since the last redraw (or since the stream opened), `grown` how many
// characters the visible text has more than then; it is negative when the text
// shrank, as when a chunk completes a thinking marker whose first half was
// shown, and then only the time or a line break can refresh.
bool isDue(Clock::Duration sinceLastRefresh, qsizetype grown, double tokensPerSecond, bool chunkHasLineBreak);

// The character count of `text` when `earlier`, of `earlierCount` characters,
// was the visible text one chunk before. Only what `text` adds is walked when it
// extends `earlier`, so a long answer is not recounted at every chunk; the added
// part may join the last character of `earlier` (a combining mark, the second
// half of a flag), which is counted again with it. Any other `text` is counted
// whole.
qsizetype characterCount(const QString& earlier, qsizetype earlierCount, const QString& text);

} // namespace StreamRefreshThrottle

} // namespace tolva
