/*
 * Checks when the cron scheduler launches its jobs, how it spaces them after a result and when it
 * gives one up. Tests move a `ManualClock` by hand, so hours pass without waiting and a run can be
 * pinned to the millisecond. A test builds a scheduler with `make`, adds jobs by id, then either
 * starts it and advances the clock or feeds results in through `applyJobResult` without running a
 * handler.
 */
#include "proactive/proactive_cron_scheduler.h"

#include <deque>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

// Reads the parts as wall-clock time in `zone`, so the same numbers give different instants in
// different zones.
Date at(int year, int month, int day, int hour, int minute, int second, const QTimeZone& zone, int ms = 0) {
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), zone));
}

// A job whose handler counts its runs and answers from a script (success once the
// script is empty); `hold` keeps each run in flight for that long in virtual time.
struct ScriptedJob {
    ManualClock& clock;
    std::deque<CronJobResult> script;
    Clock::Duration hold{0};
    int runs = 0;

    // The handler captures `this`, so the job must stay alive and in place for as long as the
    // scheduler may call it or a held run may resume.
    ProactiveCronJob::Handler handler() {
        return [this]() -> QCoro::Task<CronJobResult> {
            // Counted before the hold, so `runs` already includes a run still in flight.
            ++runs;
            if (hold > Clock::Duration(0)) {
                co_await clock.sleep(hold);
            }
            if (script.empty()) {
                co_return CronJobResult::success();
            }
            const CronJobResult next = script.front();
            script.pop_front();
            co_return next;
        };
    }
};

class CronSchedulerTest : public ::testing::Test {
protected:
    // The stagger function ignores its argument and returns a fixed number, which makes expected
    // run times exact.
    void make(qint64 stagger = 0, QTimeZone zone = QTimeZone::utc()) {
        scheduler =
            std::make_unique<ProactiveCronScheduler>(clock, zone, [stagger](qint64) { return stagger; });
    }

    ManualClock clock{at(2026, 6, 1, 12, 0, 0, QTimeZone::utc())};
    std::unique_ptr<ProactiveCronScheduler> scheduler;
};

TEST_F(CronSchedulerTest, JobsAddedWhileStoppedArmNothingUntilStart) {
    make();
    ScriptedJob job{clock};
    scheduler->addJob(QStringLiteral("a"), QStringLiteral("A"), CronSchedule::interval(60), 0, job.handler());
    EXPECT_FALSE(scheduler->isTimerArmed());
    clock.advance(120s);
    EXPECT_EQ(job.runs, 0);
    scheduler->start();
    // Overdue: fires at once.
    clock.advance(0ms);
    EXPECT_EQ(job.runs, 1);
    EXPECT_TRUE(scheduler->isTimerArmed());
    // Starting twice must not double the timer: the next 60 seconds still bring one run.
    scheduler->start();
    clock.advance(60s);
    EXPECT_EQ(job.runs, 2);
}

TEST_F(CronSchedulerTest, IntervalRunsCountFromTheResultPlusTheStagger) {
    // 300 s plus a stagger of 1234 ms puts the next run 301.234 s after the result, at
    // 12:05:01.234. Advancing 301233 ms stops one millisecond short of it.
    make(1234);
    ScriptedJob job{clock};
    scheduler->addJob(QStringLiteral("poll"), QStringLiteral("Poll"), CronSchedule::interval(300), 5000,
                      job.handler());
    scheduler->applyJobResult(QStringLiteral("poll"), CronJobResult::success());
    EXPECT_EQ(scheduler->job(QStringLiteral("poll"))->nextRun,
              at(2026, 6, 1, 12, 5, 1, QTimeZone::utc(), 234));
    scheduler->start();
    clock.advance(301233ms);
    EXPECT_EQ(job.runs, 0);
    clock.advance(1ms);
    EXPECT_EQ(job.runs, 1);
}

TEST_F(CronSchedulerTest, ADailyTimeNotYetReachedIsTodayOtherwiseTomorrow) {
    make(0);
    const QTimeZone utc = QTimeZone::utc();
    clock.setNow(at(2026, 6, 1, 17, 29, 59, utc));
    EXPECT_EQ(scheduler->computeNextRun(CronSchedule::dailyAt(17, 30), 500),
              at(2026, 6, 1, 17, 30, 0, utc, 500));
    // At 17:30:00.000 today's time counts as reached, although with the 500 ms offset it would
    // still lie ahead: the day is chosen before the offset is added.
    clock.setNow(at(2026, 6, 1, 17, 30, 0, utc));
    EXPECT_EQ(scheduler->computeNextRun(CronSchedule::dailyAt(17, 30), 500),
              at(2026, 6, 2, 17, 30, 0, utc, 500));
}

TEST_F(CronSchedulerTest, ADailyJobKeepsItsWallClockTimeAcrossBothDaylightSavingChanges) {
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    // Each start is noon two days before a clock change. 96 hours later it is 13:00 local in
    // spring and 11:00 in autumn, both past the fourth 02:30 and short of a fifth. On 25 October
    // 02:30 occurs twice, and four runs on four dates show that it is used once.
    for (const QDate start : {QDate(2026, 3, 27), QDate(2026, 10, 23)}) {
        clock.setNow(Date::fromDateTime(QDateTime(start, QTime(12, 0), berlin)));
        make(0, berlin);
        ScriptedJob job{clock};
        std::vector<QDateTime> fired;
        scheduler->addJob(QStringLiteral("night"), QStringLiteral("Night"), CronSchedule::dailyAt(2, 30), 0,
                          [&]() -> QCoro::Task<CronJobResult> {
                              fired.push_back(clock.now().toDateTime().toTimeZone(berlin));
                              co_return CronJobResult::success();
                          });
        scheduler->start();
        clock.advance(std::chrono::hours(24 * 4));
        ASSERT_EQ(fired.size(), 4u) << start.toString(Qt::ISODate).toStdString();
        for (size_t i = 0; i < fired.size(); ++i) {
            EXPECT_EQ(fired[i].date(), start.addDays(qint64(i) + 1));
            // The day the clocks go forward has no 02:30: the job runs in the hour after the gap.
            const bool gap = fired[i].date() == QDate(2026, 3, 29);
            EXPECT_EQ(fired[i].time(), gap ? QTime(3, 30) : QTime(2, 30))
                << fired[i].toString(Qt::ISODate).toStdString();
        }
    }
}

TEST_F(CronSchedulerTest, ErrorsBackOffDoublingAndTheFifthInARowDisables) {
    make();
    ScriptedJob job{clock};
    scheduler->addJob(QStringLiteral("j"), QStringLiteral("J"), CronSchedule::interval(60), 0, job.handler());
    // The backoff doubles with each error in the row and replaces the 60 s interval instead of
    // adding to it: after the first error the job is due in 5 s.
    const qint64 expected[] = {5000, 10000, 20000, 40000};
    for (qint64 backoff : expected) {
        scheduler->applyJobResult(QStringLiteral("j"), CronJobResult::error(QStringLiteral("boom")));
        const ProactiveCronJob state = *scheduler->job(QStringLiteral("j"));
        EXPECT_EQ(state.backoffMs, backoff);
        EXPECT_EQ(state.nextRun, clock.now().addingSeconds(double(backoff) / 1000));
        EXPECT_FALSE(state.disabled);
    }
    // The fifth error still doubles the backoff, to 80000 ms, but the job is now disabled, and
    // with no other job there is no timer to arm.
    scheduler->applyJobResult(QStringLiteral("j"), CronJobResult::error(QStringLiteral("boom")));
    EXPECT_TRUE(scheduler->job(QStringLiteral("j"))->disabled);
    EXPECT_EQ(scheduler->job(QStringLiteral("j"))->backoffMs, 80000);
    scheduler->start();
    EXPECT_FALSE(scheduler->isTimerArmed());
    clock.advance(1h);
    EXPECT_EQ(job.runs, 0);
}

TEST_F(CronSchedulerTest, ASkipKeepsTheErrorCountASuccessClearsIt) {
    make();
    // Four errors leave the job one short of being disabled. A skip keeps the count at four, so
    // the next error is the fifth; a success clears it, so the next error is the first again, with
    // a 5000 ms backoff.
    for (const bool success : {false, true}) {
        ScriptedJob job{clock};
        scheduler->addJob(QStringLiteral("j"), QStringLiteral("J"), CronSchedule::interval(60), 0,
                          job.handler());
        for (int i = 0; i < 4; ++i) {
            scheduler->applyJobResult(QStringLiteral("j"), CronJobResult::error(QStringLiteral("x")));
        }
        scheduler->applyJobResult(QStringLiteral("j"),
                                  success ? CronJobResult::success() : CronJobResult::skip());
        scheduler->applyJobResult(QStringLiteral("j"), CronJobResult::error(QStringLiteral("x")));
        const ProactiveCronJob state = *scheduler->job(QStringLiteral("j"));
        EXPECT_EQ(state.disabled, !success);
        if (success) {
            EXPECT_EQ(state.errorCount, 1);
            EXPECT_EQ(state.backoffMs, 5000);
        }
    }
}

TEST_F(CronSchedulerTest, AJobInFlightIsNotLaunchedAgainAndStopLeavesNoTimer) {
    make();
    ScriptedJob slow{clock, {}, 10min};
    ScriptedJob fast{clock};
    scheduler->addJob(QStringLiteral("slow"), QStringLiteral("Slow"), CronSchedule::interval(60), 0,
                      slow.handler());
    scheduler->addJob(QStringLiteral("fast"), QStringLiteral("Fast"), CronSchedule::interval(30), 0,
                      fast.handler());
    scheduler->start();
    // `slow` starts at 1:00 and is held until 11:00, so one run spans this stretch, while `fast`
    // runs at each 30 s mark, ten in all.
    clock.advance(5min);
    EXPECT_EQ(slow.runs, 1);
    EXPECT_TRUE(scheduler->isInFlight(QStringLiteral("slow")));
    EXPECT_EQ(fast.runs, 10);

    scheduler->stop();
    EXPECT_FALSE(scheduler->isTimerArmed());
    // A tick already on its way still launches what is due, but arms nothing.
    clock.advance(30s);
    // Called by hand in place of a timer callback. At 5:30 `fast` is due again, while `slow` is
    // still in flight and must not be launched a second time.
    scheduler->tick();
    EXPECT_EQ(fast.runs, 11);
    EXPECT_FALSE(scheduler->isTimerArmed());
    // The slow run's result still lands, without arming.
    clock.advance(10min);
    EXPECT_FALSE(scheduler->isInFlight(QStringLiteral("slow")));
    EXPECT_TRUE(scheduler->job(QStringLiteral("slow"))->lastRun.has_value());
    EXPECT_FALSE(scheduler->isTimerArmed());
}

TEST_F(CronSchedulerTest, ADelayBelowAMillisecondRoundsUpInsteadOfFiringEarly) {
    make();
    ScriptedJob job{clock};
    // Due in 0.4 ms. Cut down to whole milliseconds the delay would be 0 and the job would fire
    // before its time, so it has to become 1 ms.
    scheduler->addJob(QStringLiteral("j"), QStringLiteral("J"),
                      CronSchedule::oneShot(clock.now().addingSeconds(0.0004)), 0, job.handler());
    scheduler->start();
    clock.advance(0ms);
    EXPECT_EQ(job.runs, 0);
    clock.advance(1ms);
    EXPECT_EQ(job.runs, 1);
    // Its one run is over.
    clock.advance(1h);
    EXPECT_EQ(job.runs, 1);
}

} // namespace
} // namespace tolva
