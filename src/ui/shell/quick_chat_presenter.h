#pragma once

namespace tolva {

// Shows and hides the floating quick-chat panel for the global hot key.
class QuickChatPresenter {
public:
    virtual ~QuickChatPresenter() = default;

    virtual bool isVisible() const = 0;
    virtual void show() = 0;
    virtual void dismiss() = 0;

    // No panel exists yet: never visible, and showing does nothing.
    static QuickChatPresenter& none();
};

} // namespace tolva
