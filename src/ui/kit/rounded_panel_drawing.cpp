#include "ui/kit/rounded_panel_drawing.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tolva {

void RoundedPanelDrawing::paint(QPainter& painter, const QRect& dirty) const {
    painter.save();
    painter.setClipRect(dirty, Qt::IntersectClip);
    // Between the corners the shape spans the outline's whole width; a pixel
    // half the border's width inside it is covered whole and the border
    // leaves it alone.
    const double inset = borderInset();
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

double RoundedPanelDrawing::borderInset() const {
    // The border is stroked on the outline, half its width each side.
    return border.style() == Qt::NoPen ? 0 : border.widthF() / 2;
}

QRegion RoundedPanelDrawing::plainInside() const {
    const double inset = borderInset();
    const int left = static_cast<int>(std::ceil(outline.left() + inset));
    const int right = static_cast<int>(std::floor(outline.right() - inset));
    const int top = static_cast<int>(std::ceil(outline.top() + inset));
    const int bottom = static_cast<int>(std::floor(outline.bottom() - inset));
    // The corners' centres, and the radius of the border's inner edge less the
    // smoothing's half pixel.
    const double centreTop = outline.top() + radius;
    const double centreBottom = outline.bottom() - radius;
    const double centreLeft = outline.left() + radius;
    const double centreRight = outline.right() - radius;
    const double inner = radius - inset - 0.5;
    QRegion plain;
    for (int y = top; y < bottom && left < right; ++y) {
        // How far the pixel row reaches into a corner's band.
        const double into = std::max({0.0, centreTop - y, (y + 1) - centreBottom});
        if (into == 0) {
            // Between the corners every row spans the same pixels.
            const int through = std::min(bottom, static_cast<int>(std::floor(centreBottom)));
            plain += QRect(left, y, right - left, through - y);
            y = through - 1;
            continue;
        }
        // Between the corners' centres the row lies along the straight edge.
        const double half = into < inner ? std::sqrt((inner * inner) - (into * into)) : 0.0;
        const int from = std::max(left, static_cast<int>(std::ceil(centreLeft - half)));
        const int to = std::min(right, static_cast<int>(std::floor(centreRight + half)));
        if (to > from) {
            plain += QRect(from, y, to - from, 1);
        }
    }
    return plain;
}

} // namespace tolva
