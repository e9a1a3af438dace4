/*
 * Turns opacity, offset and scale into a repaint of the source widget's picture, asking for an
 * update only when a value really changes.
 */
#include "ui/kit/motion_effect.h"

#include <QPainter>

namespace tolva {

MotionEffect::MotionEffect(QObject* parent) : QGraphicsEffect(parent) {}

void MotionEffect::setOpacity(double opacity) {
    if (opacity_ != opacity) {
        opacity_ = opacity;
        update();
    }
}

void MotionEffect::setOffset(QPointF offset) {
    if (offset_ != offset) {
        offset_ = offset;
        update();
    }
}

void MotionEffect::setScale(double scale, QPointF anchor) {
    if (scale_ != scale || anchor_ != anchor) {
        scale_ = scale;
        anchor_ = anchor;
        update();
    }
}

bool MotionEffect::isAtRest() const {
    return opacity_ >= 1 && offset_.isNull() && scale_ == 1;
}

void MotionEffect::draw(QPainter* painter) {
    if (isAtRest()) {
        drawSource(painter);
        return;
    }
    QPoint origin;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    // The transforms apply to the picture in reverse order: anchor to origin, scale, then back
    // with the offset. With scale 0.95 and anchor x 50, x 0 becomes -50, -47.5 and finally 2.5,
    // while x 50 stays put.
    painter->translate(offset_ + anchor_);
    painter->scale(scale_, scale_);
    painter->translate(-anchor_);
    painter->drawPixmap(origin, picture);
    painter->restore();
}

} // namespace tolva

#include "moc_motion_effect.cpp"
