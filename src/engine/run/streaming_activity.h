#pragma once

#include "os/clock.h"

namespace tolva {

// Hears that streamed output has just been redrawn, so the interface can keep
// its animation clock at the streaming rate for a while. The engine calls it
// after every refresh of the live answer; the application hands in its frame
// loop.
class StreamingActivity {
public:
    virtual ~StreamingActivity() = default;

    // Output changed on screen; more is expected within `period`.
    virtual void markStreaming(Clock::Duration period) = 0;

    // Hears nothing.
    static StreamingActivity& none();
};

} // namespace tolva
