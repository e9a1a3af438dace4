#include "ui/kit/window_placement.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(WindowPlacement, AFrameLiesWhollyInTheAreaKeptWhereItFitsElseCentredAndMovedIn) {
    const QRect area(0, 30, 1600, 970);
    const QSize frame(788, 516);
    const struct {
        const char* name;
        std::optional<QPoint> wanted;
        QRect over;
        QPoint origin;
    } cases[] = {
        {"no position: centred on the screen", std::nullopt, area, {405, 256}},
        {"a position that fits is kept", QPoint(10, 40), area, {10, 40}},
        // What a window manager's placement gave, partly below the screen.
        {"a position past the bottom edge", QPoint(2, 519), area, {405, 256}},
        {"over a parent near the corner, moved in", std::nullopt, QRect(1400, 900, 200, 100), {812, 484}},
        {"over a parent above the area", std::nullopt, QRect(0, -400, 400, 200), {0, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowPlacement::placedFrameOrigin(frame, area, c.wanted, c.over), c.origin);
    }
    // A frame larger than the area starts at its top-left corner.
    EXPECT_EQ(WindowPlacement::placedFrameOrigin(QSize(2000, 1200), area, std::nullopt, area), QPoint(0, 30));
}

} // namespace
} // namespace tolva
