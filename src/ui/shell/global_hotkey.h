#pragma once

#include <functional>

namespace tolva {

// The desktop-wide hot key that toggles the quick-chat panel. This desktop
// offers no key grab to the program yet, so start() only says so and the
// action runs when activate() is called.
class GlobalHotkey {
public:
    // Replaces the action; called on the GUI thread.
    void setOnActivate(std::function<void()> action) { onActivate_ = std::move(action); }
    void start();
    // The hot key was pressed.
    void activate() const;

private:
    std::function<void()> onActivate_;
};

} // namespace tolva
