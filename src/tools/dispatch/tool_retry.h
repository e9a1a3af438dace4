#pragma once

#include "os/clock.h"

#include <QString>
#include <array>
#include <chrono>

namespace tolva::ToolRetry {

using namespace std::chrono_literals;

// The waits before the second and the third attempt; no wait follows the third.
inline constexpr std::array<Clock::Duration, 2> kDelays{200ms, 500ms};

// A failure that may go away by itself: the text is a failure ("Error: " at its
// start, in any letter case) and names a passing cause (time-out, refused or reset
// connection, network, socket, a busy or overloaded server...), in any letter case.
// A successful result that merely mentions such words is not a failure.
bool isTransientToolError(const QString& result);

// Whether the call that gave `result` is run again. Only read-only tools are: a
// changing tool may have done part of its work before it failed (a deployment
// answered by a 502, a command whose output mentions a refused connection), and
// repeating it is the model's decision, not the dispatcher's.
bool mayRetry(const QString& toolName, const QString& result);

} // namespace tolva::ToolRetry
