#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>

class QPainter;
class QRect;

namespace tolva {

// The soft shadow of a rounded box, painted by the widget beneath the box from
// an image made once per size, colour and pixel ratio: it looks as a drop
// shadow effect on the box itself would. Such an effect draws the box through
// an offscreen copy at every repaint of anything inside it (a caret's blink, a
// button), and that copy costs more the more widgets the window holds.
class RoundedShadow {
public:
    RoundedShadow(double blurRadius, QPointF offset, double cornerRadius)
        : blurRadius_(blurRadius), offset_(offset), cornerRadius_(cornerRadius) {}

    void setColor(const QColor& color);
    // Paints the shadow of a box at `box` (in the painter's coordinates).
    void paint(QPainter& painter, const QRect& box, double devicePixelRatio);

private:
    QImage shadowOf(QSize box, double devicePixelRatio) const;

    double blurRadius_;
    QPointF offset_;
    double cornerRadius_;
    QColor color_;
    QImage cached_;
    QSize cachedFor_;
    double cachedRatio_ = 0;
};

} // namespace tolva
