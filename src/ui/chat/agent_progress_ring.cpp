/*
 * Paints a ring that either fills to a step count or turns while no share can be computed. Setting
 * the steps and showing the widget both lead to follow(), which picks the mode from fraction() and
 * starts or stops the two animations. The animations write drawn_ and angle_ and ask for a
 * repaint, and paintEvent() reads them. Animations are started only while the widget is visible.
 */
#include "ui/chat/agent_progress_ring.h"

#include "ui/kit/theme_manager.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

namespace tolva {

AgentProgressRing::AgentProgressRing(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setObjectName(QStringLiteral("AgentProgressRing"));
    setFixedSize(sizeHint());
    fill_ = new QVariantAnimation(this);
    fill_->setDuration(kFillMilliseconds);
    fill_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fill_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        drawn_ = value.toDouble();
        update();
    });
    turn_ = new QVariantAnimation(this);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(kTurnMilliseconds);
    // Loops until stopped; 360 and 0 degrees look the same, so the restart does not show.
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toDouble();
        update();
    });
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    follow();
}

std::optional<double> AgentProgressRing::fraction(std::optional<int> step, std::optional<int> maxStep) {
    if (!step || !maxStep || *maxStep == 0) {
        return std::nullopt;
    }
    // A negative limit counts as known but gives an empty ring, while a limit of 0 has already
    // been sent to spinning above.
    if (*maxStep < 1) {
        return 0.0;
    }
    // A step past the limit fills the circle; one below zero leaves it empty.
    return std::clamp(double(*step) / double(*maxStep), 0.0, 1.0);
}

QString AgentProgressRing::accessibilityLabel(std::optional<int> step, std::optional<int> maxStep) {
    // A fraction exists only when both values are set, which the dereferences below depend on.
    if (!fraction(step, maxStep)) {
        return QStringLiteral("Thinking");
    }
    return QStringLiteral("Step ") + QString::number(*step) + QStringLiteral(" of ") +
           QString::number(*maxStep);
}

void AgentProgressRing::setSteps(std::optional<int> step, std::optional<int> maxStep) {
    step_ = step;
    maxStep_ = maxStep;
    follow();
}

bool AgentProgressRing::isSpinning() const {
    return !fraction(step_, maxStep_).has_value();
}

void AgentProgressRing::follow() {
    setAccessibleName(accessibilityLabel(step_, maxStep_));
    const std::optional<double> target = fraction(step_, maxStep_);
    if (!target) {
        fill_->stop();
        // Leaving the filling mode forgets the old share, so the next known step fills from empty.
        drawn_ = 0;
        if (isVisible() && turn_->state() != QAbstractAnimation::Running) {
            turn_->start();
        }
    } else {
        // The turning arc leaves the screen; a new one starts from 0 again.
        turn_->stop();
        angle_ = 0;
        if (isVisible() && *target != drawn_) {
            // start() does nothing on a running animation, so it is stopped first. The new run
            // begins at the share now drawn, and a step that arrives in mid-fill causes no jump.
            fill_->stop();
            fill_->setStartValue(drawn_);
            fill_->setEndValue(*target);
            fill_->start();
        } else if (!isVisible()) {
            // Out of sight the share is taken at once, with nothing left to animate when the ring
            // is shown.
            drawn_ = *target;
        }
    }
    update();
}

QSize AgentProgressRing::sizeHint() const {
    return {int(kRingSize), int(kRingSize)};
}

void AgentProgressRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    follow();
}

void AgentProgressRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_->stop();
    if (fill_->state() == QAbstractAnimation::Running) {
        fill_->stop();
        // A fill cut short by hiding jumps to its target, so the ring does not come back half
        // filled.
        drawn_ = fill_->endValue().toDouble();
    }
}

void AgentProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = theme_.resolve(theme_.palette().effectiveAccent());
    // The pen straddles the outline, so half its width, 1.25, is taken off each side to keep the
    // stroke inside the 22 pixel square.
    const double inset = kLineWidth / 2;
    const QRectF circle = QRectF(0, 0, kRingSize, kRingSize).adjusted(inset, inset, -inset, -inset);
    QColor track = accent;
    track.setAlphaF(accent.alphaF() * 0.15F);
    painter.setPen(QPen(track, kLineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    painter.setPen(QPen(accent, kLineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles run counter-clockwise from three o'clock in 1/16 degree.
    if (isSpinning()) {
        // Negative values run clockwise; the arc spans 0.3 of the circle, 108 degrees.
        painter.drawArc(circle, int(-angle_ * 16), int(-0.3 * 360 * 16));
    } else if (drawn_ > 0) {
        // Starts at twelve o'clock and runs clockwise: step 5 of 20 is 0.25, a span of -1440, or
        // 90 degrees.
        painter.drawArc(circle, 90 * 16, int(-drawn_ * 360 * 16));
    }
}

} // namespace tolva

#include "moc_agent_progress_ring.cpp"
