/*
 * Keeps a widget's autoFillBackground equal to whether its Base brush is opaque: set once on
 * construction, then again at each PaletteChange, seen through an event filter that the widget
 * owns as its parent.
 */
#include "ui/chat/plain_base_fill.h"

#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace tolva {

void PlainBaseFill::follow(QWidget& widget) {
    (void)new PlainBaseFill(widget);
}

PlainBaseFill::PlainBaseFill(QWidget& widget) : QObject(&widget) {
    if (widget.backgroundRole() != QPalette::Base) {
        widget.setBackgroundRole(QPalette::Base);
    }
    fill(widget);
    widget.installEventFilter(this);
}

bool PlainBaseFill::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        fill(*static_cast<QWidget*>(watched));
    }
    // Filtering only observes: the widget still gets the event and handles it itself.
    return false;
}

void PlainBaseFill::fill(QWidget& widget) {
    const bool opaque = widget.palette().brush(QPalette::Base).isOpaque();
    if (opaque != widget.autoFillBackground()) {
        widget.setAutoFillBackground(opaque);
    }
}

} // namespace tolva
