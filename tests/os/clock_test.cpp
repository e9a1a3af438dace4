/*
 * Checks a clock moved by hand, the system clock and the conversions of dates. The manual clock's
 * tests schedule callbacks, move time with advance() and compare what ran, so they can assert
 * exact milliseconds without waiting. The system clock's test has to run the event loop instead.
 * Timer handles are kept in variables throughout, since destroying one cancels its callback.
 */
#include "os/clock.h"
#include "support/event_wait.h"

#include <QCoroTask>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tolva {
namespace {

TEST(ManualClockTest, TimersFireInDueOrderOnlyWhenTimeReachesThem) {
    ManualClock clock(Date::fromReferenceSeconds(100));
    QStringList fired;
    // Scheduled first though due last, so firing in order of scheduling would fail the test.
    auto late = clock.schedule(500ms, [&] { fired << QStringLiteral("late"); });
    auto early = clock.schedule(200ms, [&] { fired << QStringLiteral("early"); });
    // A tie at 200ms: the one scheduled first runs first.
    auto sameTime = clock.schedule(200ms, [&] { fired << QStringLiteral("same"); });

    clock.advance(199ms);
    EXPECT_TRUE(fired.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(fired, (QStringList{QStringLiteral("early"), QStringLiteral("same")}));
    EXPECT_FALSE(early->isPending());
    EXPECT_TRUE(late->isPending());
    // 199 + 1 + 1000 gives 1200ms, past the 500ms timer; the date moves equally, from 100 to
    // 101.2.
    clock.advance(1s);
    EXPECT_EQ(fired.size(), 3);
    EXPECT_DOUBLE_EQ(clock.now().referenceSeconds(), 101.2);
    EXPECT_EQ(clock.monotonicNow(), 1200ms);
}

TEST(ManualClockTest, DestroyingTheHandleCancels) {
    ManualClock clock;
    int count = 0;
    auto timer = clock.schedule(10ms, [&] { ++count; });
    timer.reset();
    clock.advance(1s);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(ManualClockTest, CallbacksSeeTheirDueTimeAndMayScheduleMore) {
    ManualClock clock;
    std::vector<Clock::Duration> seen;
    // Declared outside the callback, or the handle would die on its return and cancel the second
    // timer.
    std::unique_ptr<ClockTimer> second;
    auto first = clock.schedule(100ms, [&] {
        seen.push_back(clock.monotonicNow());
        second = clock.schedule(100ms, [&] { seen.push_back(clock.monotonicNow()); });
    });
    // One advance runs both: the second is due at 100 + 100 = 200ms, within 250.
    clock.advance(250ms);
    EXPECT_EQ(seen, (std::vector<Clock::Duration>{100ms, 200ms}));
}

TEST(ManualClockTest, SleepResumesInVirtualTime) {
    ManualClock clock;
    bool done = false;
    // What the coroutine uses comes as parameters, which live in its frame: the
    // captures of a lambda called at once die with the expression that calls it.
    auto task = [](ManualClock& clock, bool& done) -> QCoro::Task<> {
        co_await clock.sleep(5s);
        done = true;
    }(clock, done);
    clock.advance(4999ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    EXPECT_TRUE(done);
}

TEST(SystemClockTest, ScheduleRunsOnTheEventLoop) {
    bool fired = false;
    auto timer = Clock::system().schedule(1ms, [&] { fired = true; });
    EXPECT_TRUE(timer->isPending());
    // Runs the event loop until the callback fires or the bound passes.
    QTRY_COMPARE_WITH_TIMEOUT(fired, true, test::hangBoundMs());
    const Date now = Clock::system().now();
    EXPECT_NEAR(now.unixSeconds(), QDateTime::currentMSecsSinceEpoch() / 1000.0, 1.0);
}

TEST(DateTest, ReferenceDateConversions) {
    EXPECT_EQ(Date::fromReferenceSeconds(0).toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(Date::fromReferenceSeconds(-1).toDateTime(),
              QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59), Qt::UTC));
    EXPECT_EQ(Date::fromDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1), Qt::UTC)).referenceSeconds(),
              1.0);
}

} // namespace
} // namespace tolva
