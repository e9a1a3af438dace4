// The step ring's two modes and its labels.

#include "support/event_wait.h"
#include "support/temporary_home.h"
#include "ui/chat/agent_progress_ring.h"
#include "ui/kit/theme_manager.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

// A missing step or a max of zero gives no fraction, so the ring spins and says "Thinking". Known
// values are clamped: 250 of 200 fills to 1.0 and -5 of 20 stays at 0.0, while both labels keep
// the raw numbers. A negative max counts as known but empty.
TEST(AgentProgressRing, FillsToTheStepShareOrSpinsWhileEitherIsUnknown) {
    const struct {
        std::optional<int> step;
        std::optional<int> max;
        std::optional<double> fraction;
        const char16_t* label;
    } cases[] = {
        {0, 200, 0.0, u"Step 0 of 200"},
        {50, 200, 0.25, u"Step 50 of 200"},
        {250, 200, 1.0, u"Step 250 of 200"},
        {-5, 20, 0.0, u"Step -5 of 20"},
        {3, 0, std::nullopt, u"Thinking"},
        {3, -4, 0.0, u"Step 3 of -4"},
        {std::nullopt, 20, std::nullopt, u"Thinking"},
        {4, std::nullopt, std::nullopt, u"Thinking"},
    };
    for (const auto& c : cases) {
        // The -99 merely marks a row without a step in the failure message; no row uses it as a
        // real step.
        EXPECT_EQ(AgentProgressRing::fraction(c.step, c.max), c.fraction) << c.step.value_or(-99);
        EXPECT_EQ(AgentProgressRing::accessibilityLabel(c.step, c.max), QString::fromUtf16(c.label));
    }
}

TEST(AgentProgressRing, AStepChangeAnimatesTheArcAndSpinningStopsOnceBothStepsAreKnown) {
    test::TemporaryHome home;
    UserDefaults defaults{home.file(u"defaults.json"_s)};
    ThemeManager theme{defaults};
    AgentProgressRing ring(theme);
    ring.show();
    EXPECT_TRUE(ring.isSpinning());
    EXPECT_EQ(ring.accessibleName(), u"Thinking"_s);
    ring.setSteps(10, 20);
    EXPECT_FALSE(ring.isSpinning());
    // The arc has to settle at 10/20 before the next change, or the check against 0.55 would start
    // from an unknown position.
    ASSERT_TRUE(test::waitUntil([&] { return ring.drawnFraction() == 0.5; }));
    ring.setSteps(11, 20);
    EXPECT_EQ(ring.accessibleName(), u"Step 11 of 20"_s);
    // No events have run since setSteps(11, 20), so the arc is still short of 11/20 = 0.55.
    EXPECT_LT(ring.drawnFraction(), 0.55) << "the arc grows, it does not jump";
    ASSERT_TRUE(test::waitUntil([&] { return ring.drawnFraction() == 0.55; }));
    ring.setSteps(std::nullopt, std::nullopt);
    EXPECT_TRUE(ring.isSpinning());
}

} // namespace
} // namespace tolva
