#pragma once

#include "os/clock.h"

#include <QAnimationDriver>
#include <memory>

namespace tolva {

// Steps the thread's Qt animations on the clock's beats instead of on Qt's own
// timer: an animation's frame then falls in the same pass as the streaming
// text and the chat's own animations, and the window draws them as one frame
// instead of one drawing each. Installed while it lives; it asks for beats only
// while an animation runs.
class BeatAnimationDriver final : public QAnimationDriver {
public:
    explicit BeatAnimationDriver(Clock& clock = Clock::system());
    ~BeatAnimationDriver() override;

    // Beats that stepped the animations so far.
    quint64 frames() const { return frames_; }

protected:
    void start() override;
    void stop() override;

private:
    void scheduleFrame();

    Clock& clock_;
    std::unique_ptr<ClockTimer> frame_;
    quint64 frames_ = 0;
};

} // namespace tolva
