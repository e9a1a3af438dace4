#pragma once

#include <algorithm>

namespace tolva {

// What a scrolling view builds only near its viewport shares these. Closer to
// the viewport than the overscan a part is built; further than twice it, it
// is dropped, so a part at the edge is not made and dropped by turns.
constexpr int viewportOverscan(int viewportHeight) {
    return std::max(200, viewportHeight / 2);
}

// A layout that builds parts changes heights and so what is near the
// viewport; it settles within a few passes.
constexpr int kViewportLayoutPasses = 4;

} // namespace tolva
