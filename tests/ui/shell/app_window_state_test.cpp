#include "support/event_wait.h"
#include "ui/shell/app_window_state.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tolva {
namespace {

// An animation's frame and a timer of the same beat fire in one pass, so what
// both repaint is one drawing: a zero timer the beat's timer starts runs only
// after the animation's frame of that beat.
TEST(AppWindowStateTest, TheWindowsAnimationsStepOnTheClocksBeat) {
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.json")));
    AppWindowState window(defaults);

    QStringList order;
    std::unique_ptr<ClockTimer> beat, after;
    QVariantAnimation animation;
    animation.setStartValue(0.0);
    animation.setEndValue(1.0);
    animation.setDuration(1000);
    int frames = 0;
    QObject::connect(&animation, &QVariantAnimation::valueChanged, [&] {
        ++frames;
        if (frames == 2) {
            beat = Clock::system().scheduleOnBeat(1, [&] {
                order << QStringLiteral("beat");
                after = Clock::system().schedule(0ms, [&] { order << QStringLiteral("after"); });
            });
        } else if (frames == 3) {
            order << QStringLiteral("frame");
        }
    });
    animation.start();
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, test::hangBoundMs());
    EXPECT_EQ(order, (QStringList{QStringLiteral("beat"), QStringLiteral("frame"), QStringLiteral("after")}));
    animation.stop();
    EXPECT_GE(window.animationDriver().frames(), 3U);
}

} // namespace
} // namespace tolva
