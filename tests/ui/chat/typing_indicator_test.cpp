/*
 * Checks the animated dots shown while an answer is awaited and the bubble that holds them, with a
 * manual clock in place of real time. The dots step only while shown, so showing and hiding them
 * starts and stops their timer. A static rule decides when the indicator appears at all.
 */
#include "support/temporary_home.h"
#include "ui/chat/typing_indicator.h"
#include "ui/kit/theme_manager.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

TEST(ThinkingDotsTest, TheRaisedDotStepsEveryFourTenthsWhileShown) {
    ManualClock clock;
    ThinkingDots dots(Qt::blue, nullptr, clock);
    EXPECT_FALSE(dots.isStepping());
    dots.show();
    EXPECT_EQ(dots.activeIndex(), 0);
    QList<int> seen;
    for (int i = 0; i < 3; ++i) {
        // One millisecond short of a step the index must not have moved; the next millisecond
        // moves it. After the third dot it wraps to 0.
        clock.advance(ThinkingDots::kStep - 1ms);
        EXPECT_EQ(dots.activeIndex(), seen.isEmpty() ? 0 : seen.last());
        clock.advance(1ms);
        seen.append(dots.activeIndex());
    }
    EXPECT_EQ(seen, (QList<int>{1, 2, 0}));

    // Leaves the second dot raised, so that starting over at 0 further down is a real change.
    clock.advance(ThinkingDots::kStep);
    dots.hide();
    EXPECT_FALSE(dots.isStepping());
    // A hidden indicator leaves no timer pending.
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    const int stopped = dots.activeIndex();
    clock.advance(10 * ThinkingDots::kStep);
    EXPECT_EQ(dots.activeIndex(), stopped);

    // Shown again, it starts over from the first dot.
    dots.show();
    EXPECT_EQ(dots.activeIndex(), 0);
}

TEST(EnhancedTypingIndicatorTest, ShownOnlyWhileLoadingWithNothingArrived) {
    EXPECT_TRUE(EnhancedTypingIndicator::shouldShow(true, QString(), 0));
    EXPECT_FALSE(EnhancedTypingIndicator::shouldShow(false, QString(), 0));
    // A single character of text, or a count of one, is enough to hide it.
    EXPECT_FALSE(EnhancedTypingIndicator::shouldShow(true, QStringLiteral("H"), 0));
    EXPECT_FALSE(EnhancedTypingIndicator::shouldShow(true, QString(), 1));
}

TEST(EnhancedTypingIndicatorTest, TheBubbleKeepsItsWidthAtTheLeadingSide) {
    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("config/defaults.json"))};
    ThemeManager theme{defaults};
    ManualClock clock;
    EnhancedTypingIndicator indicator(theme, nullptr, clock);
    indicator.resize(1200, 80);
    indicator.show();
    EXPECT_LT(indicator.bubble()->width(), 300);
    EXPECT_LT(indicator.bubble()->x(), 100);
    EXPECT_TRUE(indicator.dots()->isStepping());
}

} // namespace
} // namespace tolva
