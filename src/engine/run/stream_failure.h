#pragma once

#include "os/clock.h"
#include "providers/stream_error.h"

#include <QString>
#include <chrono>

namespace tolva {

// How a run meets a failed stream: which failures are tried again and after how
// long, and what the user is told of them.
namespace StreamFailure {

// The partial answer of a failed stream is kept with this note after it.
inline const QString kPartialResponseNote = QStringLiteral("(Partial response: stream interrupted.)");
// How often one request is tried again after a transient failure.
inline constexpr int kMaxStreamRetries = 3;
// The longest wait a provider's own request to wait is followed for.
inline constexpr Clock::Duration kMaxRequestedRetryWait = std::chrono::seconds(60);

// Whether a request that failed with `error` on its `attempt`-th try (from 1)
// is tried again: transient network failures and HTTP 429, 500, 502, 503,
// 504 and 529 (overloaded), up to attempt kMaxStreamRetries.
bool shouldRetry(const StreamError& error, int attempt);
// The wait before trying again: attempt² seconds, at most 20.
Clock::Duration retryDelay(int attempt);
// The wait before trying again after `error`: what the provider asked for
// (its Retry-After), at most kMaxRequestedRetryWait, else retryDelay(attempt).
Clock::Duration retryDelay(const StreamError& error, int attempt);
// What the user is told about a failed stream.
QString friendlyErrorMessage(const StreamError& error);
// The banner's title for a failure: its cause ("Rate limit reached", "Server
// error", "Connection lost", "Stream interrupted", "API key missing",
// "Request failed"). `streamed`: some of the answer had arrived, so a lost
// connection cut the stream.
QString streamErrorTitle(const StreamError& error, bool streamed);
// The note shown while the `attempt`-th try waits to be made again: "Retrying
// (2 of 3) after HTTP 500…".
QString retryNote(const StreamError& error, int attempt);
} // namespace StreamFailure

} // namespace tolva
