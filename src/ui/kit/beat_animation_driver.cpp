/*
 * Turns clock beats into steps of Qt's animations: start() arms a one-beat timer, whose callback
 * advances them and arms the next one.
 */
#include "ui/kit/beat_animation_driver.h"

namespace tolva {

BeatAnimationDriver::BeatAnimationDriver(Clock& clock) : clock_(clock) {
    install();
}

BeatAnimationDriver::~BeatAnimationDriver() {
    frame_.reset();
    uninstall();
}

void BeatAnimationDriver::start() {
    QAnimationDriver::start();
    scheduleFrame();
}

void BeatAnimationDriver::stop() {
    frame_.reset();
    QAnimationDriver::stop();
}

void BeatAnimationDriver::scheduleFrame() {
    frame_ = clock_.scheduleOnBeat(1, [this] {
        ++frames_;
        advance();
        // advance() can end the last animation and so reach stop(); rearming then would keep beats
        // coming for nothing.
        if (isRunning()) {
            scheduleFrame();
        }
    });
}

} // namespace tolva
