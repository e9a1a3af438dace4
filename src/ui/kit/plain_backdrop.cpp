/*
 * Filters one widget's events so that its plain background is filled before its own paint handler
 * runs, and keeps its opaque attribute in step with the colour.
 */
#include "ui/kit/plain_backdrop.h"

#include <QBrush>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace tolva {

PlainBackdrop::PlainBackdrop(QWidget& widget, Colour colour)
    : QObject(&widget), widget_(widget), colour_(std::move(colour)) {
    widget_.installEventFilter(this);
    // Sets the attribute before the first paint, so that paint can already be an opaque one.
    follow(colour_(), false);
}

bool PlainBackdrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &widget_) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Paint: {
        const QColor colour = colour_();
        follow(colour, true);
        if (opaque_) {
            QPainter painter(&widget_);
            // Fills only the parts being repainted, since the rest keeps its pixels.
            for (const QRect& part : static_cast<QPaintEvent*>(event)->region()) {
                painter.fillRect(part, colour);
            }
        }
        break;
    }
    // An adaptive colour comes from the widget's palette.
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        follow(colour_(), false);
        break;
    default:
        break;
    }
    // The event is passed on, so the widget still paints itself over the fill.
    return QObject::eventFilter(watched, event);
}

QColor PlainBackdrop::autoFillOf(const QWidget& widget) {
    if (!widget.autoFillBackground()) {
        return {};
    }
    return plainColour(widget.palette().brush(widget.backgroundRole()));
}

QColor PlainBackdrop::plainColour(const QBrush& brush) {
    return brush.style() == Qt::SolidPattern ? brush.color() : QColor();
}

void PlainBackdrop::follow(const QColor& colour, bool painting) {
    // Alpha 254 already counts as see-through. Going from one opaque colour to another changes no
    // attribute; the next paint simply fills with the new one.
    const bool opaque = colour.isValid() && colour.alpha() == 255;
    if (opaque == opaque_) {
        return;
    }
    opaque_ = opaque;
    widget_.setAttribute(Qt::WA_OpaquePaintEvent, opaque_);
    if (painting && !opaque_) {
        // This paint was asked for as an opaque one: Qt drew nothing behind it.
        widget_.update();
    }
}

} // namespace tolva
