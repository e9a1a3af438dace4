#pragma once

#include <QColor>
#include <QList>
#include <QPen>
#include <QRectF>
#include <QRegion>

class QPainter;
class QRect;

namespace tolva {

// A panel with rounded corners as a growing view draws it: its fills, each cut
// to the rounded shape, then its border.
//
// paint() draws only the dirty part. Cutting to the shape and stroking the
// border rasterise the whole panel, however little of it is dirty, and a
// view that grows repaints a row or a strip at a time; where the dirty part
// lies wholly inside the shape and clear of the border, the fills are plain
// rectangles and the rest is skipped, for the same pixels.
struct RoundedPanelDrawing {
    struct Fill {
        QRectF rect;
        QColor color;
    };

    QRectF outline;
    double radius = 0;
    QPen border;
    QList<Fill> fills;

    void paint(QPainter& painter, const QRect& dirty) const;

    // The pixels that paint() leaves wholly in a fill's colour: inside the
    // shape and clear of the border, with a margin along the corners' curves
    // for the smoothing of their edges. A widget that fills itself over the
    // panel in that colour shows the same picture inside this region.
    QRegion plainInside() const;

private:
    // How far the border reaches inside the outline: half its width.
    double borderInset() const;
};

} // namespace tolva
