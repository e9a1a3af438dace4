/*
 * Runs the frame loop on a clock that moves only when told to, so ticks, deadlines and pending
 * timers are checked without real waiting. Marks start or extend the loop, and advancing the clock
 * runs the frames that fall due. The fixture notes the clock's time at each tick, which gives the
 * tests the spacing of the frames and the moment of the last one. Stops from outside, from inside
 * a tick and by destruction must each leave no timer behind.
 */
#include "ui/kit/frame_loop_service.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <vector>

using namespace std::chrono_literals;

namespace tolva {
namespace {

class FrameLoopServiceTest : public testing::Test {
protected:
    FrameLoopServiceTest() {
        QObject::connect(&service, &FrameLoopService::tickChanged,
                         [this] { tickTimes.push_back(clock.monotonicNow()); });
    }

    // The service is built on the clock, so the clock is declared first; destruction in reverse
    // order then ends the service while its clock still exists.
    ManualClock clock;
    FrameLoopService service{clock};
    std::vector<Clock::Duration> tickTimes;
};

TEST_F(FrameLoopServiceTest, OneMarkRunsAt120HertzUntilHalfASecondHasPassed) {
    QSignalSpy running(&service, &FrameLoopService::isRunningChanged);

    service.markStreaming(0.5s);
    EXPECT_TRUE(service.isRunning());
    EXPECT_TRUE(service.isStreaming());
    EXPECT_EQ(service.currentInterval(), FrameLoopService::kStreamingInterval);
    EXPECT_EQ(service.tick(), 0U) << "the first frame comes from the event loop, not from inside the mark";

    // Runs the frame already due without moving the time, which is why the first recorded tick
    // stands at 0 ms.
    clock.advance(0ms);
    EXPECT_EQ(service.tick(), 1U);

    clock.advance(2s);
    EXPECT_FALSE(service.isRunning());
    EXPECT_FALSE(service.isStreaming());
    EXPECT_EQ(service.currentInterval(), FrameLoopService::kIdleInterval);
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    EXPECT_EQ(running.count(), 2);

    // Frames keep 1/120 s on average although timers take whole milliseconds,
    // and the loop ends at the first frame after the deadline.
    ASSERT_GE(tickTimes.size(), 2U);
    // Half a second at 120 frames a second is 60 intervals, so 61 frames counting the one at 0 ms;
    // the margin covers the rounding and the closing frame.
    EXPECT_NEAR(tickTimes.size(), 61, 2);
    EXPECT_EQ(service.tick(), tickTimes.size());
    EXPECT_EQ(tickTimes.front(), 0ms);
    EXPECT_GT(tickTimes.back(), 500ms);
    EXPECT_LE(tickTimes.back(), 510ms);
    const double average = std::chrono::duration<double>(tickTimes.back() - tickTimes.front()).count() /
                           static_cast<double>(tickTimes.size() - 1);
    // Tight enough to catch plain rounding: steady 8 ms frames would miss 8.33 ms by 0.33 ms, more
    // than the 0.2 ms allowed.
    EXPECT_NEAR(average, 1.0 / 120.0, 0.0002);
}

TEST_F(FrameLoopServiceTest, RepeatedMarksExtendOneLoopUntilTheLastRunsOut) {
    QSignalSpy running(&service, &FrameLoopService::isRunningChanged);
    int mostPendingFrames = 0;
    for (int i = 0; i <= 30; ++i) {
        service.markStreaming(0.5s);
        clock.advance(100ms);
        mostPendingFrames = std::max(mostPendingFrames, clock.pendingTimerCount());
        EXPECT_TRUE(service.isRunning());
    }
    // The last mark came at 3.0 s.
    clock.advance(399ms);
    // The clock stands at 3100 + 399 = 3499 ms, one short of the last mark's deadline at 3500 ms.
    EXPECT_TRUE(service.isRunning());
    clock.advance(200ms);
    EXPECT_FALSE(service.isRunning());

    // Overlapping marks must share one timer; a loop for each mark would show up as several
    // pending at once.
    EXPECT_EQ(mostPendingFrames, 1);
    EXPECT_EQ(running.count(), 2);
    EXPECT_GT(tickTimes.back(), 3500ms);
    EXPECT_LE(tickTimes.back(), 3510ms);
}

TEST_F(FrameLoopServiceTest, StoppingEndsTheLoopAndTheNextMarkStartsAFreshOne) {
    service.markStreaming(10s);
    clock.advance(100ms);
    const quint64 ticksBeforeStop = service.tick();

    service.stopLoop();
    EXPECT_FALSE(service.isRunning());
    EXPECT_FALSE(service.isStreaming());
    EXPECT_EQ(service.currentInterval(), FrameLoopService::kIdleInterval);
    clock.advance(1s);
    // The stopped mark had 9.9 s left, so it must be forgotten and not merely paused.
    EXPECT_EQ(service.tick(), ticksBeforeStop);
    EXPECT_EQ(clock.pendingTimerCount(), 0);

    service.markStreaming(0.5s);
    clock.advance(50ms);
    EXPECT_TRUE(service.isRunning());
    // The count goes on from its old value: 50 ms bring about half the ticks of the first 100 ms,
    // so a count restarted from zero would fall short here.
    EXPECT_GT(service.tick(), ticksBeforeStop);
    EXPECT_EQ(clock.pendingTimerCount(), 1);
}

TEST_F(FrameLoopServiceTest, StoppingWhileIdleOnlyResetsTheIdleValues) {
    QSignalSpy running(&service, &FrameLoopService::isRunningChanged);
    QSignalSpy streaming(&service, &FrameLoopService::isStreamingChanged);
    service.stopLoop();
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.tick(), 0U);
    EXPECT_EQ(running.count(), 0);
    EXPECT_EQ(streaming.count(), 0);
}

TEST_F(FrameLoopServiceTest, AnObserverMayStopTheLoopFromATick) {
    QObject::connect(&service, &FrameLoopService::tickChanged, [this](quint64 tick) {
        if (tick == 3) {
            service.stopLoop();
        }
    });
    service.markStreaming(1s);
    clock.advance(1s);
    // The stop arrives while the tick is being announced, so the loop must not schedule another
    // frame afterwards; a full second would otherwise bring about 120 ticks.
    EXPECT_EQ(service.tick(), 3U);
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(FrameLoopServiceLifetimeTest, ALoopEndsWithItsService) {
    ManualClock clock;
    {
        FrameLoopService service(clock);
        service.markStreaming(10s);
        clock.advance(20ms);
        ASSERT_EQ(clock.pendingTimerCount(), 1);
    }
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    // A timer that outlived the service would fire here into a destroyed object.
    clock.advance(1s);
}

} // namespace
} // namespace tolva
