/*
 * Runs one splash view for each motion setting on a clock moved by hand, so the moment it finishes
 * is pinned to the millisecond without real waiting. Two counts carry the checks: finished
 * signals, and calls to the callback that reports reduced motion.
 */
#include "os/clock.h"
#include "os/user_defaults.h"
#include "support/temporary_home.h"
#include "ui/kit/theme_manager.h"
#include "ui/onboarding/splash_screen_view.h"

#include <QSignalSpy>
#include <chrono>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

TEST(SplashScreen, FinishesOnceOnItsOwnClockWithAShorterRunForReducedMotion) {
    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    ThemeManager theme{defaults};
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        // A new clock for each pass, so the second run also starts from zero.
        ManualClock clock{Date::fromReferenceSeconds(0)};
        int asked = 0;
        SplashScreenView splash(theme, clock, [&asked, reduced] {
            ++asked;
            return reduced;
        });
        QSignalSpy finished(&splash, &SplashScreenView::finished);
        clock.advance(10s);
        EXPECT_EQ(finished.count(), 0) << "the timeline starts with the first showing";
        splash.resize(600, 400);
        splash.show();
        EXPECT_EQ(asked, 0)
            << "asked neither while made nor while shown, so the window maps without the answer";
        const Clock::Duration end = reduced ? SplashScreenView::kReducedFinish : SplashScreenView::kFinish;
        // One millisecond short of the end gives no signal and the next one does, which bounds the
        // duration from both sides.
        clock.advance(end - 1ms);
        EXPECT_EQ(finished.count(), 0);
        EXPECT_GE(splash.elapsed(), 0) << "started after the short delay";
        clock.advance(1ms);
        EXPECT_EQ(finished.count(), 1);
        // Hiding and showing a finished splash must not restart its timeline.
        splash.hide();
        splash.show();
        clock.advance(10s);
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(asked, 1) << "asked once, whatever it draws";
    }
}

} // namespace
} // namespace tolva
