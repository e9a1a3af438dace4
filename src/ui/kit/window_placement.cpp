#include "ui/kit/window_placement.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace tolva::WindowPlacement {

namespace {

// A title bar and a thin border, as most window managers draw them.
constexpr QMargins kUsualFrame{4, 32, 4, 4};

QMargins shownFrame(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle && window.isVisible() ? handle->frameMargins() : QMargins();
}

// `value` moved into [low, high]; `low` where the range is empty.
int within(int value, int low, int high) {
    return std::max(low, std::min(value, high));
}

} // namespace

QScreen* screenFor(const QWidget& window) {
    if (const QWidget* parent = window.parentWidget(); parent && parent->window()->screen()) {
        return parent->window()->screen();
    }
    if (QScreen* pointer = QGuiApplication::screenAt(QCursor::pos())) {
        return pointer;
    }
    return QGuiApplication::primaryScreen();
}

QMargins frameAllowance(const QWidget& window) {
    if (const QMargins own = shownFrame(window); !own.isNull()) {
        return own;
    }
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (const QMargins frame = shownFrame(*other); !frame.isNull()) {
            return frame;
        }
    }
    return kUsualFrame;
}

QPoint placedFrameOrigin(QSize frame, const QRect& area, std::optional<QPoint> wanted, const QRect& over) {
    if (wanted && area.contains(QRect(*wanted, frame))) {
        return *wanted;
    }
    const QPoint centred = over.center() - QPoint(frame.width() / 2, frame.height() / 2);
    return {within(centred.x(), area.left(), area.right() + 1 - frame.width()),
            within(centred.y(), area.top(), area.bottom() + 1 - frame.height())};
}

void placeOnScreen(QWidget& window) {
    const QScreen* screen = screenFor(window);
    if (!screen || !window.isWindow()) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameAllowance(window);
    const QSize room = area.size().shrunkBy(frame);
    const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSize());
    if (size != window.size()) {
        window.resize(size);
    }
    const QWidget* parent = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    const QRect over = parent && parent->isVisible() ? parent->frameGeometry() : area;
    // A position of its own (one the user or the program gave) is kept where it fits.
    const std::optional<QPoint> wanted =
        window.testAttribute(Qt::WA_Moved) ? std::optional(window.frameGeometry().topLeft()) : std::nullopt;
    // A window's position is its frame's: move() places the frame's corner.
    window.move(placedFrameOrigin(size.grownBy(frame), area, wanted, over));
}

} // namespace tolva::WindowPlacement
