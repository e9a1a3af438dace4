/*
 * Measures how fast the frame loop ticks and paints the result as a small capsule. Each
 * tickChanged signal reaches ticked(), which compares the tick count and the time with a stored
 * starting point and, once the window is long enough, computes a rate, moves the starting point
 * and asks for a repaint. text() turns the rate into the label that paintEvent() draws.
 */
#include "ui/shell/fps_overlay.h"

#include "ui/kit/frame_loop_service.h"
#include "ui/kit/theme_color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tolva {

namespace {

constexpr int kHorizontalPadding = 8;
constexpr int kVerticalPadding = 4;

} // namespace

FPSOverlayView::FPSOverlayView(FrameLoopService& frameLoop, ThemeManager& theme, Clock& clock,
                               QWidget* parent)
    : QWidget(parent), frameLoop_(frameLoop), theme_(theme), clock_(clock), lastTick_(frameLoop.tick()),
      lastTime_(clock.monotonicNow()) {
    setObjectName(QStringLiteral("FPSOverlayView"));
    // The badge lies over other content, so clicks must pass through to what is beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&frameLoop_, &FrameLoopService::tickChanged, this, &FPSOverlayView::ticked);
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

void FPSOverlayView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Measuring starts afresh on each show. Otherwise the first window would reach back over the
    // time the badge was hidden.
    lastTick_ = frameLoop_.tick();
    lastTime_ = clock_.monotonicNow();
}

void FPSOverlayView::ticked(quint64 tick) {
    // Only while on screen, as a view that is not drawn measures nothing.
    if (!isVisible()) {
        return;
    }
    const Clock::Duration now = clock_.monotonicNow();
    const Clock::Duration elapsed = now - lastTime_;
    // A short window returns without moving the starting point, so its ticks count towards the
    // next attempt.
    if (elapsed < kMeasureWindow) {
        return;
    }
    // Thirty ticks in 250 ms give 30 / 0.25 = 120 Hz. The check above keeps the divisor at a
    // quarter second or more.
    displayedRate_ = static_cast<double>(tick - lastTick_) / std::chrono::duration<double>(elapsed).count();
    lastTick_ = tick;
    lastTime_ = now;
    update();
}

QString FPSOverlayView::text() const {
    // Zero stands for "not measured yet"; the empty text makes paintEvent() draw nothing.
    if (displayedRate_ == 0) {
        return {};
    }
    return QStringLiteral("Loop: %1 Hz").arg(static_cast<qint64>(std::trunc(displayedRate_)));
}

QSize FPSOverlayView::sizeHint() const {
    const QFontMetrics metrics(Typography::microSemibold());
    // Wide enough for any three-digit rate, so that the badge keeps its place.
    const QString shown = QStringLiteral("Loop: 888 Hz");
    // The extra 2 leaves one pixel for the border on each side.
    return {metrics.horizontalAdvance(shown) + 2 * kHorizontalPadding + 2,
            metrics.height() + 2 * kVerticalPadding + 2};
}

void FPSOverlayView::paintEvent(QPaintEvent*) {
    const QString shown = text();
    if (shown.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePalette palette = theme_.palette();
    // Half a pixel inwards, so that the one-pixel outline falls on whole pixels and is not cut off
    // at the edge.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, theme_.resolve(palette.bgCard().opacity(0.9F)));
    painter.setPen(QPen(theme_.resolve(palette.borderCrisp()), 1));
    painter.drawPath(path);
    painter.setFont(Typography::microSemibold());
    painter.setPen(theme_.resolve(PlatformColor::secondaryForeground.opacity(0.7F)));
    painter.drawText(rect(), Qt::AlignCenter, shown);
}

} // namespace tolva

#include "moc_fps_overlay.cpp"
