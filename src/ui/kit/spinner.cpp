/*
 * Draws a three-quarter arc whose start angle follows an endlessly looping animation from 0 to 360
 * degrees. Each new value requests a repaint, and the show and hide events start and stop the
 * animation.
 */
#include "ui/kit/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tolva {

Spinner::Spinner(int side, QWidget* parent)
    : QWidget(parent), side_(side), turn_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("spinner"));
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(1000);
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

Spinner::~Spinner() = default;

void Spinner::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    update();
}

bool Spinner::isSpinning() const {
    return turn_->state() == QAbstractAnimation::Running;
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is an eighth of the side, 1.75 for 14, but no thinner than 1.5, which takes over
    // below a side of 12.
    const double pen = std::max(1.5, side_ / 8.0);
    const QRectF area = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor colour = color_.isValid() ? color_ : palette().color(QPalette::WindowText);
    painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, counter-clockwise from three o'clock.
    const int start = -int(turn_->currentValue().toDouble() * 16);
    // The negated start makes the arc turn clockwise: at 90 degrees it is -1440, six o'clock.
    painter.drawArc(area, start, 270 * 16);
}

} // namespace tolva

#include "moc_spinner.cpp"
