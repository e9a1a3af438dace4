#pragma once

#include "os/clock.h"

#include <QObject>
#include <chrono>
#include <memory>

namespace tolva {

// The animation clock of the user interface: while output streams it counts
// frames 120 times a second, while something else moves 60 times a second,
// and it stops by itself once the last mark has run out, so a window where
// nothing moves never wakes for it. Frames are timers of the injected Clock,
// so tests run it in virtual time. Lives on the GUI thread.
class FrameLoopService : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint64 tick READ tick NOTIFY tickChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)

public:
    using Seconds = std::chrono::duration<double>;

    static constexpr Seconds kStreamingInterval{1.0 / 120.0};
    static constexpr Seconds kIdleInterval{1.0 / 60.0};

    explicit FrameLoopService(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~FrameLoopService() override;

    // The one clock that the agent loop marks and the views observe.
    static FrameLoopService& shared();

    // Frames counted since the clock was made; wraps to 0 after the largest value.
    quint64 tick() const { return tick_; }
    bool isRunning() const { return isRunning_; }
    bool isStreaming() const { return isStreaming_; }
    Seconds currentInterval() const { return currentInterval_; }
    // The time the frames are counted in.
    Clock& clock() const { return clock_; }

    // Output is streaming: run at the streaming rate until `period` from now.
    // While running, only the deadline moves.
    void markStreaming(Seconds period);
    // Something moves (a transition): run at least at the idle rate until
    // `period` from now. A later deadline of either mark is never shortened.
    void markAnimating(Seconds period);
    // Stops at once; only the next mark starts the clock again.
    void stopLoop();

Q_SIGNALS:
    void tickChanged(quint64 tick);
    void isRunningChanged(bool running);
    void isStreamingChanged(bool streaming);

private:
    void startLoop();
    void frame();
    void scheduleNextFrame();
    void setRunning(bool running);
    void setStreaming(bool streaming);

    Clock& clock_;
    quint64 tick_ = 0;
    bool isRunning_ = false;
    bool isStreaming_ = false;
    // Monotonic; the loop stops at its first frame after it. Before any mark it
    // lies in the most distant past.
    Clock::Duration idleDeadline_ = Clock::Duration::min();
    // Where the last transition that asked for frames ends.
    Clock::Duration animationDeadline_ = Clock::Duration::min();
    Seconds currentInterval_ = kIdleInterval;
    // Timers take whole milliseconds; the remainder is carried into the next
    // sleep so that frames keep their rate on average.
    Seconds carriedRemainder_{0};
    // The pending frame; dropping it cancels the loop.
    std::unique_ptr<ClockTimer> loopTimer_;
};

} // namespace tolva
