#pragma once

#include "os/observed_screen.h"

namespace tolva {

// ObservedScreen on the X11 display named by DISPLAY (none on Wayland). The
// frontmost window is the EWMH window manager's _NET_ACTIVE_WINDOW; without a
// manager that publishes one there is none. Each call opens its own connection.
class X11ObservedScreen final : public ObservedScreen {
public:
    std::optional<FrontmostWindow> frontmostWindow() const override;
    std::optional<QImage> captureHalfSizeFrame() const override;
};

} // namespace tolva
