/*
 * Paints an ellipse that fills a fixed square, and asks for a repaint only when the colour really
 * changes.
 */
#include "ui/kit/color_dot.h"

#include <QPainter>

namespace tolva {

ColorDot::ColorDot(int side, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
}

void ColorDot::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        update();
    }
}

void ColorDot::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Otherwise the painter's default pen would outline the dot.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(rect());
}

} // namespace tolva
