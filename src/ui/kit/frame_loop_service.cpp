#include "ui/kit/frame_loop_service.h"

#include <algorithm>

namespace tolva {

FrameLoopService::FrameLoopService(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

FrameLoopService::~FrameLoopService() = default;

FrameLoopService& FrameLoopService::shared() {
    static FrameLoopService service;
    return service;
}

void FrameLoopService::markStreaming(Seconds period) {
    setStreaming(true);
    currentInterval_ = kStreamingInterval;
    idleDeadline_ = clock_.monotonicNow() + std::chrono::round<Clock::Duration>(period);
    if (!isRunning_) {
        setRunning(true);
        startLoop();
    }
}

void FrameLoopService::markAnimating(Seconds period) {
    animationDeadline_ =
        std::max(animationDeadline_, clock_.monotonicNow() + std::chrono::round<Clock::Duration>(period));
    if (!isRunning_) {
        setRunning(true);
        startLoop();
    }
}

void FrameLoopService::stopLoop() {
    loopTimer_.reset();
    setStreaming(false);
    currentInterval_ = kIdleInterval;
    carriedRemainder_ = Seconds{0};
    setRunning(false);
}

void FrameLoopService::startLoop() {
    carriedRemainder_ = Seconds{0};
    // The first frame comes without a sleep, on the next pass of the event loop
    // rather than inside the caller's mark.
    loopTimer_ = clock_.schedule(Clock::Duration{0}, [this] { frame(); });
}

void FrameLoopService::frame() {
    ++tick_; // unsigned: wraps to 0 after the largest value
    Q_EMIT tickChanged(tick_);
    const Clock::Duration now = clock_.monotonicNow();
    if (now > idleDeadline_ && now > animationDeadline_) {
        stopLoop();
        return;
    }
    // The stream has ended while a transition still moves: on at the idle rate.
    if (isStreaming_ && now > idleDeadline_) {
        setStreaming(false);
        currentInterval_ = kIdleInterval;
    }
    // An observer of the tick may have stopped the loop.
    if (isRunning_) {
        scheduleNextFrame();
    }
}

void FrameLoopService::scheduleNextFrame() {
    const Seconds wanted = currentInterval_ + carriedRemainder_;
    const auto delay = std::chrono::floor<Clock::Duration>(wanted);
    carriedRemainder_ = wanted - delay;
    loopTimer_ = clock_.schedule(delay, [this] { frame(); });
}

void FrameLoopService::setRunning(bool running) {
    if (isRunning_ != running) {
        isRunning_ = running;
        Q_EMIT isRunningChanged(running);
    }
}

void FrameLoopService::setStreaming(bool streaming) {
    if (isStreaming_ != streaming) {
        isStreaming_ = streaming;
        Q_EMIT isStreamingChanged(streaming);
    }
}

} // namespace tolva

#include "moc_frame_loop_service.cpp"
