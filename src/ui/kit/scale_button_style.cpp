/*
 * Turns a button's pressed and released signals into a scaled drawing of it. Each signal sets a
 * new target; frames scheduled on the clock move the scale along the spring's curve and request a
 * repaint, and drawing then reads the scale reached. Once the spring's settling time has passed,
 * no further frame is scheduled.
 */
#include "ui/kit/scale_button_style.h"

#include "os/tolva_logger.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPixmap>
#include <QTransform>
#include <algorithm>
#include <chrono>

namespace tolva {

namespace {

// The spring overshoots its target by under 1 %; the drawing may reach that far
// past the button's edges.
constexpr double kOvershootMargin = 0.01;

} // namespace

ScaleButtonStyle* ScaleButtonStyle::apply(QAbstractButton& button, Clock& clock) {
    if (QGraphicsEffect* existing = button.graphicsEffect()) {
        if (auto* style = qobject_cast<ScaleButtonStyle*>(existing)) {
            return style;
        }
        // Setting a second effect would delete the first one.
        qCWarning(TolvaLogger::general)
            << "Button" << button.accessibleName() << "already has a graphics effect; it gets no press style";
        return nullptr;
    }
    auto* style = new ScaleButtonStyle(button, clock);
    button.setGraphicsEffect(style);
    return style;
}

ScaleButtonStyle::ScaleButtonStyle(QAbstractButton& button, Clock& clock)
    : QGraphicsEffect(&button), clock_(clock) {
    connect(&button, &QAbstractButton::pressed, this, [this] { animateTo(kPressedScale); });
    connect(&button, &QAbstractButton::released, this, [this] { animateTo(1.0); });
}

// Starts from the scale now shown, so a release in mid-press turns round without a jump: let go at
// 0.95, it runs from 0.95 to 1.
void ScaleButtonStyle::animateTo(double target) {
    from_ = scale_;
    target_ = target;
    start_ = clock_.monotonicNow();
    nextFrame_ = clock_.schedule(kFrameInterval, [this] { frame(); });
}

void ScaleButtonStyle::frame() {
    const auto elapsed = clock_.monotonicNow() - start_;
    if (elapsed >= kSpring.settlingDuration()) {
        // Lands on the target exactly, since draw() compares with 1.0 to return to the plain
        // drawing. With this spring that comes after 275 ms.
        scale_ = target_;
        nextFrame_.reset();
    } else {
        const double seconds = std::chrono::duration<double>(elapsed).count();
        scale_ = from_ + (target_ - from_) * kSpring.progress(seconds);
        nextFrame_ = clock_.schedule(kFrameInterval, [this] { frame(); });
    }
    update();
}

QRectF ScaleButtonStyle::boundingRectFor(const QRectF& rect) const {
    // A button 100 wide and 30 high gets 100 * 0.01 + 1 = 2 on every side.
    const double margin = std::max(rect.width(), rect.height()) * kOvershootMargin + 1;
    return rect.adjusted(-margin, -margin, margin, margin);
}

void ScaleButtonStyle::draw(QPainter* painter) {
    if (scale_ == 1.0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) {
        return;
    }
    const QRectF natural(offset, pixmap.deviceIndependentSize());
    QRectF scaled(0, 0, natural.width() * scale_, natural.height() * scale_);
    scaled.moveCenter(natural.center());

    const QTransform world = painter->worldTransform();
    // The pixmap and its offset are already in device coordinates; the painter's transform would
    // otherwise be applied to them a second time.
    painter->setWorldTransform(QTransform());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(scaled, pixmap, QRectF(pixmap.rect()));
    painter->setWorldTransform(world);
}

} // namespace tolva

#include "moc_scale_button_style.cpp"
