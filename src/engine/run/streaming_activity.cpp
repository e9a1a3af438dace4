/*
 * Supplies a StreamingActivity that ignores each call; none() hands out one shared instance by
 * reference.
 */
#include "engine/run/streaming_activity.h"

namespace tolva {

namespace {

class NoStreamingActivity final : public StreamingActivity {
public:
    void markStreaming(Clock::Duration) override {}
};

} // namespace

StreamingActivity& StreamingActivity::none() {
    static NoStreamingActivity activity;
    return activity;
}

} // namespace tolva
