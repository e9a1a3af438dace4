// The connection dot's verdicts, latency text and its one start of the monitor.
#include "engine/chat_view_model_harness.h"
#include "ui/chat/connection_status_dot.h"
#include "ui/kit/theme_manager.h"

#include <gtest/gtest.h>
#include <limits>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using Tone = ConnectionStatusDot::Tone;
using Look = ConnectionStatusDot::Look;

// A pure table test of the two static functions, with no widget or view model needed.
TEST(ConnectionStatusDot, TheFirstVerdictThatHoldsWins) {
    // Most rows leave a later condition true as well, so the table proves the order and not just
    // the wording. Row one is offline while degraded, loading and error all hold, and still only
    // Offline shows; row three has an error set, but loading is asked first and gives Active.
    const struct {
        const char* name;
        bool connected;
        std::optional<QString> degraded;
        bool loading;
        bool error;
        Look look;
    } cases[] = {
        {"offline beats everything", false, u"Slow response"_s, true, true, {Tone::red, u"Offline"_s}},
        {"degraded beats a running agent",
         true,
         u"Slow response"_s,
         true,
         false,
         {Tone::orange, u"Degraded: Slow response"_s}},
        {"running beats an old error", true, std::nullopt, true, true, {Tone::orange, u"Active"_s}},
        {"an error while idle", true, std::nullopt, false, true, {Tone::red, u"Error"_s}},
        {"all well", true, std::nullopt, false, false, {Tone::green, u"Connected"_s}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectionStatusDot::look(c.connected, c.degraded, c.loading, c.error), c.look) << c.name;
    }
    // Milliseconds are cut, not rounded: 0.2349 s is 234.9 ms and reads 234ms. Zero is a real
    // measurement and keeps its text, while a missing, NaN, infinite or hugely large value gives
    // no text at all.
    const std::pair<std::optional<double>, std::optional<QString>> latencies[] = {
        {std::nullopt, std::nullopt},
        {0.2345, u"234ms"_s},
        {0.2349, u"234ms"_s},
        {0.0004, u"0ms"_s},
        {1.9999, u"1999ms"_s},
        {0.0, u"0ms"_s},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {1e300, std::nullopt},
    };
    for (const auto& [seconds, text] : latencies) {
        EXPECT_EQ(ConnectionStatusDot::latencyText(seconds), text) << seconds.value_or(-1);
    }
}

TEST(ConnectionStatusDot, FollowsTheRunAndTheNetworkAndStartsTheMonitorOnce) {
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
    ConnectionStatusDot dot(theme, viewModel, harness.connection);
    // Counted from after the dot is built, so only starts caused by showing it are measured. Fifty
    // rounds of show and hide may add one start at most.
    const int startsBefore = harness.networkPath->starts;
    for (int n = 0; n < 50; ++n) {
        dot.show();
        dot.hide();
    }
    EXPECT_LE(harness.networkPath->starts - startsBefore, 1);
    dot.show();
    harness.networkPath->report(NetworkPath{});
    EXPECT_EQ(dot.statusLabel(), u"Connected"_s);
    EXPECT_EQ(dot.toolTip(), u"Connection status: Connected"_s);
    viewModel.setErrorMessage(u"The provider refused the key."_s);
    EXPECT_EQ(dot.tone(), Tone::red);
    EXPECT_EQ(dot.statusLabel(), u"Error"_s);
    // The error is still set here, so Active shows that a running agent hides it. Loading then
    // ends before the error is cleared, which leaves the dot green.
    viewModel.setIsLoading(true);
    EXPECT_EQ(dot.statusLabel(), u"Active"_s);
    viewModel.setIsLoading(false);
    viewModel.setErrorMessage(std::nullopt);
    EXPECT_EQ(dot.tone(), Tone::green);
    // Losing the network also leaves no latency to show.
    harness.networkPath->report(NetworkPath{.isSatisfied = false});
    EXPECT_EQ(dot.statusLabel(), u"Offline"_s);
    EXPECT_EQ(dot.shownLatency(), std::nullopt);
}

} // namespace
} // namespace tolva
