#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

class QScreen;
class QWidget;

namespace tolva {

// Where the program's windows open: wholly on one screen, the one their parent
// is on, else the one that holds the pointer. A window manager's own placement
// puts a window where there is room beside the others, which on a small screen
// is partly below its edge. GUI thread only.
namespace WindowPlacement {

// The screen `window` opens on: its parent window's, else the pointer's, else
// the primary screen; null only where there is no screen at all.
QScreen* screenFor(const QWidget& window);

// What the window manager adds around a window: the window's own frame once it
// has been shown, else that of any window of the program on screen, else room
// for a usual title bar and border.
QMargins frameAllowance(const QWidget& window);

// Places `window`, a top-level window about to be shown, wholly within the free
// area of screenFor(window), its frame included. It keeps its size where that
// fits, else shrinks to fit (never below its least size); it keeps a position
// that already lies wholly there, else it is centred over its parent, or on the
// screen.
void placeOnScreen(QWidget& window);

// The frame's top-left for `frame` (the window with its frame) within `area`:
// `wanted` where the frame lies wholly there at it, else centred over `over`
// (the screen's area when none) and moved within `area`.
QPoint placedFrameOrigin(QSize frame, const QRect& area, std::optional<QPoint> wanted, const QRect& over);

} // namespace WindowPlacement

} // namespace tolva
