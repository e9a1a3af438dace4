#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"

#include <QCoroTask>

namespace tolva {

// Waits `delay` on the clock, or less: the wait ends as soon as `cancellation` is
// cancelled (at once when it already is). For GUI-thread code: a cancellation
// resumes the waiter through the application's event loop, never inside the code
// that cancels (which may run on another thread).
QCoro::Task<> sleepUnlessCancelled(Clock& clock, Clock::Duration delay, CancellationToken cancellation);

} // namespace tolva
