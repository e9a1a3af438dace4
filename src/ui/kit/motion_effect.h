#pragma once

#include <QGraphicsEffect>
#include <QPointF>

namespace tolva {

// Draws a widget faded, moved and scaled: the picture a transition shows while
// the widget comes or goes. At rest (opaque, in place, full size) it draws the
// widget untouched.
class MotionEffect final : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit MotionEffect(QObject* parent = nullptr);

    void setOpacity(double opacity);
    // In device-independent pixels.
    void setOffset(QPointF offset);
    // About `anchor`, a point of the widget in its own coordinates.
    void setScale(double scale, QPointF anchor);

    double opacity() const { return opacity_; }
    bool isAtRest() const;

protected:
    void draw(QPainter* painter) override;

private:
    double opacity_ = 1;
    QPointF offset_;
    double scale_ = 1;
    QPointF anchor_;
};

} // namespace tolva
