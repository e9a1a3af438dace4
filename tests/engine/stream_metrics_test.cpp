#include "engine/run/stream_metrics.h"
#include "os/clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace std::chrono_literals;

namespace tolva {

void PrintTo(const StreamMetrics::StreamPhase& phase, std::ostream* out) {
    *out << "phase " << static_cast<int>(phase.kind());
    if (phase.isError()) {
        *out << " \"" << phase.errorMessage().toStdString() << '"';
    }
}

namespace {

using Phase = StreamMetrics::StreamPhase;

struct Report {
    Clock::Duration after; // since the previous report (or the stream's start)
    int count;
};

struct RateCase {
    const char* name;
    std::vector<Report> reports;
    double tokensPerSecond;
    qint64 totalTokens;
};

class StreamRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(StreamRateTest, RateOverTheRollingWindow) {
    ManualClock clock;
    StreamMetrics metrics(clock);
    metrics.startStream();
    for (const Report& report : GetParam().reports) {
        clock.advance(report.after);
        metrics.recordTokens(report.count);
    }
    EXPECT_NEAR(metrics.tokensPerSecond(), GetParam().tokensPerSecond, 1e-9);
    EXPECT_EQ(metrics.totalTokens(), GetParam().totalTokens);
}

INSTANTIATE_TEST_SUITE_P(
    StreamMetrics, StreamRateTest,
    testing::Values(
        // Five tokens share one instant: no span, no rate.
        RateCase{"FirstReportGivesNoRate", {{0ms, 5}}, 0, 5},
        RateCase{"TwoReportsOneSecondApart", {{0ms, 5}, {1000ms, 5}}, 10, 10},
        RateCase{"SingleTokensHalfASecondApart", {{0ms, 1}, {500ms, 1}}, 4, 2},
        RateCase{"SpanOf40msIsTooShort", {{0ms, 5}, {40ms, 5}}, 0, 10},
        RateCase{"SpanOfExactly50msIsTooShort", {{0ms, 5}, {50ms, 5}}, 0, 10},
        RateCase{"SpanJustOver50msCounts", {{0ms, 5}, {60ms, 5}}, 10 / 0.06, 10},
        RateCase{"ReportExactlyTwoSecondsOldStays", {{0ms, 5}, {2000ms, 5}}, 5, 10},
        // The first report has left the window: 10 tokens over the 1.5 s since
        // the second, where counting all three would give 6.
        RateCase{"OldReportsLeaveTheRateButNotTheTotal", {{0ms, 5}, {1000ms, 5}, {1500ms, 5}}, 10 / 1.5, 15},
        // Nothing left to span once the window empties: the rate stays as it was.
        RateCase{"LoneReportAfterAGapKeepsTheLastRate", {{0ms, 5}, {1000ms, 5}, {2500ms, 5}}, 10, 15},
        RateCase{"GapBeforeAnyRateLeavesZero", {{0ms, 5}, {2001ms, 5}}, 0, 10},
        RateCase{"NegativeCountIsIgnored", {{0ms, 5}, {1000ms, -3}, {0ms, 5}}, 10, 10}),
    [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// Each answer counts by the provider's figure once one came, by the estimate
// until then and where none comes. The first figure corrects the total; the
// growth of later ones counts in the rate, as tokens that just arrived.
TEST(StreamMetricsTest, TheProvidersCountsReplaceTheEstimateOfTheirAnswer) {
    ManualClock clock;
    StreamMetrics metrics(clock);
    QSignalSpy usage(&metrics, &StreamMetrics::usageChanged);
    metrics.startStream();
    metrics.startAnswer();
    metrics.recordTokens(5);
    EXPECT_TRUE(metrics.totalTokensEstimated());
    // Only an input count: the output stays estimated.
    metrics.recordUsage(TokenUsage{800, std::nullopt});
    EXPECT_EQ(metrics.inputTokens(), 800);
    EXPECT_EQ(metrics.totalTokens(), 5);
    clock.advance(1000ms);
    metrics.recordUsage(TokenUsage{std::nullopt, 25});
    EXPECT_EQ(metrics.totalTokens(), 25);
    EXPECT_FALSE(metrics.totalTokensEstimated());
    EXPECT_EQ(metrics.tokensPerSecond(), 0);
    clock.advance(500ms);
    metrics.recordUsage(TokenUsage{std::nullopt, 45});
    EXPECT_EQ(metrics.totalTokens(), 45);
    EXPECT_NEAR(metrics.tokensPerSecond(), 25 / 1.5, 1e-9);
    // Estimates of a counted answer are dropped, and a lower figure lowers the total.
    metrics.recordTokens(50);
    metrics.recordUsage(TokenUsage{std::nullopt, 20});
    EXPECT_EQ(metrics.totalTokens(), 20);

    // The next answer starts with no figure; where none comes the estimate stays.
    metrics.startAnswer();
    metrics.recordTokens(3);
    EXPECT_EQ(metrics.totalTokens(), 23);
    EXPECT_TRUE(metrics.totalTokensEstimated());
    metrics.startAnswer();
    metrics.recordUsage(TokenUsage{900, 10});
    EXPECT_EQ(metrics.totalTokens(), 33);
    EXPECT_TRUE(metrics.totalTokensEstimated());
    EXPECT_EQ(metrics.inputTokens(), 900);
    EXPECT_GE(usage.count(), 4);

    metrics.startStream();
    EXPECT_EQ(metrics.totalTokens(), 0);
    EXPECT_EQ(metrics.inputTokens(), std::nullopt);
    EXPECT_FALSE(metrics.totalTokensEstimated());
}

TEST(StreamMetricsTest, PhasesFollowTheStreamAndAnErrorKeepsItsMessage) {
    ManualClock clock;
    StreamMetrics metrics(clock);
    QSignalSpy phaseChanged(&metrics, &StreamMetrics::phaseChanged);
    QSignalSpy activeChanged(&metrics, &StreamMetrics::isActiveChanged);
    EXPECT_EQ(metrics.phase(), Phase::idle());
    EXPECT_FALSE(metrics.isActive());

    metrics.startStream();
    EXPECT_EQ(metrics.phase(), Phase::waiting());
    EXPECT_TRUE(metrics.isActive());
    EXPECT_EQ(metrics.totalTokens(), 0);
    EXPECT_EQ(metrics.tokensPerSecond(), 0);
    EXPECT_EQ(metrics.elapsedTime(), 0);

    metrics.recordTokens(5);
    EXPECT_EQ(metrics.phase(), Phase::streaming());
    // Only the stream's first tokens switch the phase: the agent loop's own
    // marks stay while later text arrives.
    metrics.setPhase(Phase::toolUse());
    clock.advance(1s);
    metrics.recordTokens(5);
    EXPECT_EQ(metrics.phase(), Phase::toolUse());

    metrics.endStream();
    EXPECT_EQ(metrics.phase(), Phase::complete());
    EXPECT_FALSE(metrics.isActive());
    // Ending keeps the figures of the stream.
    EXPECT_EQ(metrics.totalTokens(), 10);
    EXPECT_EQ(metrics.tokensPerSecond(), 10);
    EXPECT_EQ(phaseChanged.count(), 4);
    EXPECT_EQ(activeChanged.count(), 2);

    metrics.startStream();
    metrics.endStream(QStringLiteral("Rate limited"));
    EXPECT_EQ(metrics.phase(), Phase::error(QStringLiteral("Rate limited")));
    EXPECT_EQ(metrics.phase().errorMessage(), QStringLiteral("Rate limited"));
    EXPECT_NE(metrics.phase(), Phase::error(QStringLiteral("Other")));
    EXPECT_EQ(metrics.property("phase").value<Phase>(), metrics.phase());
}

TEST(StreamMetricsTest, StartingAgainResetsAFinishedOrRunningMeasurement) {
    ManualClock clock;
    StreamMetrics metrics(clock);
    metrics.startStream();
    metrics.recordTokens(5);
    clock.advance(1s);
    metrics.recordTokens(5);
    metrics.endStream(QStringLiteral("boom"));
    QSignalSpy rateChanged(&metrics, &StreamMetrics::tokensPerSecondChanged);
    QSignalSpy totalChanged(&metrics, &StreamMetrics::totalTokensChanged);

    metrics.startStream();
    EXPECT_EQ(metrics.phase(), Phase::waiting());
    EXPECT_TRUE(metrics.isActive());
    EXPECT_EQ(metrics.totalTokens(), 0);
    EXPECT_EQ(metrics.tokensPerSecond(), 0);
    EXPECT_EQ(metrics.elapsedTime(), 0);
    EXPECT_EQ(rateChanged.count(), 1);
    EXPECT_EQ(totalChanged.count(), 1);

    // The old stream's tokens are gone from the window, and the first new
    // report sets the phase again.
    clock.advance(500ms);
    metrics.recordTokens(4);
    EXPECT_EQ(metrics.phase(), Phase::streaming());
    EXPECT_EQ(metrics.tokensPerSecond(), 0);
    EXPECT_EQ(metrics.totalTokens(), 4);
}

TEST(StreamMetricsTest, ElapsedTimeTicksEveryTenthOfASecondUntilTheStreamEnds) {
    ManualClock clock;
    StreamMetrics metrics(clock);
    QSignalSpy elapsedChanged(&metrics, &StreamMetrics::elapsedTimeChanged);
    metrics.startStream();
    EXPECT_EQ(clock.pendingTimerCount(), 1);

    clock.advance(250ms);
    EXPECT_DOUBLE_EQ(metrics.elapsedTime(), 0.2);
    EXPECT_EQ(elapsedChanged.count(), 2);

    // A second start replaces the timer and measures from itself.
    metrics.startStream();
    EXPECT_EQ(metrics.elapsedTime(), 0);
    EXPECT_EQ(clock.pendingTimerCount(), 1);
    clock.advance(130ms);
    EXPECT_DOUBLE_EQ(metrics.elapsedTime(), 0.1);

    // Ending takes the exact time once more and then nothing moves it.
    metrics.endStream();
    EXPECT_DOUBLE_EQ(metrics.elapsedTime(), 0.13);
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    const int changes = elapsedChanged.count();
    clock.advance(5s);
    EXPECT_DOUBLE_EQ(metrics.elapsedTime(), 0.13);
    EXPECT_EQ(elapsedChanged.count(), changes);
}

TEST(StreamMetricsTest, ElapsedTimeIgnoresWallClockJumps) {
    ManualClock clock(Date::fromReferenceSeconds(1000));
    StreamMetrics metrics(clock);
    metrics.startStream();
    clock.setNow(Date::fromReferenceSeconds(-50000));
    clock.advance(300ms);
    metrics.endStream();
    EXPECT_DOUBLE_EQ(metrics.elapsedTime(), 0.3);
}

TEST(StreamMetricsTest, DestroyingTheMetricsCancelsTheirTimer) {
    ManualClock clock;
    {
        StreamMetrics metrics(clock);
        metrics.startStream();
        EXPECT_EQ(clock.pendingTimerCount(), 1);
    }
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    clock.advance(1s);
}

struct PacingCase {
    int firstReport;
    int secondReport; // one second later, so the rate is their sum
    double interval;
    int batchSize;
};

class StreamPacingTest : public testing::TestWithParam<PacingCase> {};

TEST_P(StreamPacingTest, FasterStreamsRefreshSoonerInSmallerBatches) {
    ManualClock clock;
    StreamMetrics metrics(clock);
    metrics.startStream();
    metrics.recordTokens(GetParam().firstReport);
    clock.advance(1s);
    QSignalSpy rateChanged(&metrics, &StreamMetrics::tokensPerSecondChanged);
    metrics.recordTokens(GetParam().secondReport);

    const double rate = GetParam().firstReport + GetParam().secondReport;
    ASSERT_EQ(metrics.tokensPerSecond(), rate);
    ASSERT_EQ(rateChanged.count(), 1);
    EXPECT_EQ(metrics.recommendedUpdateInterval(), GetParam().interval) << rate;
    EXPECT_EQ(metrics.recommendedBatchSize(), GetParam().batchSize) << rate;
    // What a bound view reads through the property system.
    EXPECT_EQ(metrics.property("recommendedUpdateInterval").toDouble(), GetParam().interval);
    EXPECT_EQ(metrics.property("recommendedBatchSize").toInt(), GetParam().batchSize);
}

INSTANTIATE_TEST_SUITE_P(StreamMetrics, StreamPacingTest,
                         testing::Values(PacingCase{41, 40, 0.008, 8}, PacingCase{40, 40, 0.016, 16},
                                         PacingCase{21, 20, 0.016, 16}, PacingCase{20, 20, 0.025, 32},
                                         PacingCase{11, 10, 0.025, 32}, PacingCase{10, 10, 0.033, 32},
                                         PacingCase{5, 5, 0.033, 32}));

TEST(StreamMetricsTest, AFreshStreamPacesAsTheSlowest) {
    ManualClock clock;
    StreamMetrics metrics(clock);
    EXPECT_EQ(metrics.recommendedUpdateInterval(), 0.033);
    EXPECT_EQ(metrics.recommendedBatchSize(), 32);
}

} // namespace
} // namespace tolva
