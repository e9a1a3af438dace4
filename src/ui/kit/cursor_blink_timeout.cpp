#include "ui/kit/cursor_blink_timeout.h"

#include <QApplication>
#include <QFocusEvent>
#include <QWidget>

namespace tolva {

CursorBlinkTimeout::CursorBlinkTimeout(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), flashTime_(QApplication::cursorFlashTime()),
      lastInput_(clock.monotonicNow()) {
    qApp->installEventFilter(this);
}

CursorBlinkTimeout::~CursorBlinkTimeout() {
    qApp->removeEventFilter(this);
    setBlinking(true);
}

bool CursorBlinkTimeout::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    // A key that triggers a shortcut reaches the focused field as this alone.
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
        inputSeen();
        break;
    case QEvent::FocusIn:
        // The user coming back to the window; the focus the program moves by
        // itself (an answer that ends, a field that hides, the field told of a
        // change below) follows no input, and restarted the blinking in a
        // window left alone.
        if (static_cast<const QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason) {
            inputSeen();
        }
        break;
    case QEvent::Timer:
        stopWhenQuietLongEnough();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CursorBlinkTimeout::inputSeen() {
    // A time stamp per key press; the blinking's own timer events look at it.
    lastInput_ = clock_.monotonicNow();
    setBlinking(true);
}

void CursorBlinkTimeout::stopWhenQuietLongEnough() {
    // A caret that blinks is a timer event every half period, so the stop comes
    // at most that long after the spell, on a wake-up the blinking made anyway.
    if (blinking_ && flashTime_ > 0 && clock_.monotonicNow() - lastInput_ >= kTimeout) {
        setBlinking(false);
    }
}

void CursorBlinkTimeout::setBlinking(bool blinking) {
    if (blinking_ == blinking || flashTime_ <= 0) {
        blinking_ = blinking;
        return;
    }
    blinking_ = blinking;
    QApplication::setCursorFlashTime(blinking ? flashTime_ : 0);
    // A text field reads the period when it gains focus: the focused one is told
    // again, so it stops (with its cursor shown) or starts at once.
    if (QWidget* focused = QApplication::focusWidget()) {
        QFocusEvent again(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(focused, &again);
    }
}

} // namespace tolva
