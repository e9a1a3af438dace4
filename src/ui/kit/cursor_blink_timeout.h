#pragma once

#include "os/clock.h"

#include <QObject>

namespace tolva {

// Text cursors stop blinking after a spell without typing, as elsewhere on the
// desktop, and stay shown: a window left with a focused field no longer
// repaints it (and the effects drawn under it) twice a second for as long as
// it stays open. The next key press or click, or the user's return to the
// window, starts the blinking again; a focus change the program makes by itself
// does not. One per application; it watches the application's events. It keeps no
// timer of its own: the blinking wakes the thread anyway, and the first timer
// event after the spell stops it, so the stop costs an idle window nothing.
class CursorBlinkTimeout final : public QObject {
public:
    static constexpr Clock::Duration kTimeout{10000};

    explicit CursorBlinkTimeout(Clock& clock, QObject* parent = nullptr);
    // Puts the blinking back as it was.
    ~CursorBlinkTimeout() override;

    bool isBlinking() const { return blinking_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void inputSeen();
    void stopWhenQuietLongEnough();
    void setBlinking(bool blinking);

    Clock& clock_;
    // What the desktop asked for: the blink's full period, in milliseconds.
    int flashTime_;
    bool blinking_ = true;
    Clock::Duration lastInput_;
};

} // namespace tolva
