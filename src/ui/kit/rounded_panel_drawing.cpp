#include "ui/kit/rounded_panel_drawing.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tolva {

void RoundedPanelDrawing::paint(QPainter& painter, const QRect& dirty) const {
    painter.save();
    painter.setClipRect(dirty, Qt::IntersectClip);
    // Between the corners the shape spans the outline's whole width; a pixel
    // half the border's width inside it is covered whole and the border
    // leaves it alone.
    const double inset = border.style() == Qt::NoPen ? 0 : border.widthF() / 2;
    const QRect inside(QPoint(static_cast<int>(std::ceil(outline.left() + inset)),
                              static_cast<int>(std::ceil(outline.top() + radius))),
                       QPoint(static_cast<int>(std::floor(outline.right() - inset)) - 1,
                              static_cast<int>(std::floor(outline.bottom() - radius)) - 1));
    if (inside.contains(dirty)) {
        for (const Fill& fill : fills) {
            painter.fillRect(fill.rect, fill.color);
        }
        painter.restore();
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(outline, radius, radius);
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    for (const Fill& fill : fills) {
        painter.fillRect(fill.rect, fill.color);
    }
    painter.restore();
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

} // namespace tolva
