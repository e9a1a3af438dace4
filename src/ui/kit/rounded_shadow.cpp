#include "ui/kit/rounded_shadow.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <cmath>

namespace tolva {

void RoundedShadow::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        cached_ = QImage();
    }
}

void RoundedShadow::paint(QPainter& painter, const QRect& box, double devicePixelRatio) {
    if (box.isEmpty()) {
        return;
    }
    if (cached_.isNull() || cachedFor_ != box.size() || cachedRatio_ != devicePixelRatio) {
        cached_ = shadowOf(box.size(), devicePixelRatio);
        cachedFor_ = box.size();
        cachedRatio_ = devicePixelRatio;
    }
    const int margin = int(std::ceil(blurRadius_));
    painter.drawImage(QPointF(box.topLeft()) + offset_ - QPointF(margin, margin), cached_);
}

// The box's shape in the shadow's colour, blurred as the drop shadow effect
// blurs its source, on a margin of the blur's reach.
QImage RoundedShadow::shadowOf(QSize box, double devicePixelRatio) const {
    const int margin = int(std::ceil(blurRadius_));
    const QSize padded = box + QSize(2 * margin, 2 * margin);
    QPixmap shape(padded * devicePixelRatio);
    shape.setDevicePixelRatio(devicePixelRatio);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawRoundedRect(QRectF(QPointF(margin, margin), QSizeF(box)), cornerRadius_, cornerRadius_);
    }
    QGraphicsScene scene(QRectF(QPointF(0, 0), QSizeF(padded)));
    auto* item = new QGraphicsPixmapItem(shape);
    auto* blur = new QGraphicsBlurEffect;
    // The blur effect spreads as far with half the radius as the drop shadow
    // effect does with the whole (compared pixel by pixel with that effect at
    // pixel ratios 1 and 2: within 6 of 255 in every channel).
    blur->setBlurRadius(blurRadius_ / 2);
    blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    item->setGraphicsEffect(blur);
    scene.addItem(item);

    QImage image(padded * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(padded)), scene.sceneRect());
    return image;
}

} // namespace tolva
