/*
 * Paints a checkable button as a text label with a switch track at its right end. QAbstractButton
 * holds the checked state and handles input; paintEvent() derives the knob position and colours
 * from that state on each repaint. sizeHint() and paintEvent() share the same gap and track sizes,
 * so they must change together or the label gets elided at its preferred width.
 */
#include "ui/kit/toggle_switch.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace tolva {

namespace {

constexpr int kGap = 10;
constexpr int kKnobInset = 2;

} // namespace

ToggleSwitch::ToggleSwitch(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

void ToggleSwitch::setOnColor(const QColor& color) {
    onColor_ = color;
    update();
}

QSize ToggleSwitch::sizeHint() const {
    const QFontMetrics metrics(font());
    // A pixel to spare: an exact fit can still be elided by rounding.
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + kGap + 2;
    // A text 50 pixels wide in a font 16 high gives 50 + 10 + 2 + 32 = 94 by max(18, 16) + 2 = 20.
    return {textWidth + kTrackWidth, std::max(kTrackHeight, metrics.height()) + 2};
}

// The whole widget takes clicks, including the label and the gap.
bool ToggleSwitch::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();

    // At a width of 100 the track starts at 68, which leaves 58 for the text after the gap.
    const QRectF track(width() - kTrackWidth, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    if (!text().isEmpty()) {
        painter.setPen(
            colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(QRectF(0, 0, track.left() - kGap, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, int(track.left()) - kGap));
    }

    QColor on = onColor_.isValid() ? onColor_ : colours.color(QPalette::Highlight);
    QColor off = colours.color(QPalette::WindowText);
    off.setAlphaF(0.22F);
    QColor fill = isChecked() ? on : off;
    if (!isEnabled()) {
        // Scales the existing alpha, so a disabled switch that is off goes from 0.22 to 0.11
        // rather than up to 0.5.
        fill.setAlphaF(fill.alphaF() * 0.5F);
    }
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    painter.fillPath(trackPath, fill);
    if (hasFocus()) {
        painter.setPen(QPen(colours.color(QPalette::Highlight), 1.0));
        // No brush is set yet, so this draws only the outline and leaves the track's fill visible.
        painter.drawPath(trackPath);
    }

    // The knob is 18 - 2 * 2 = 14 across; its left edge sits 2 from the track's left when off and
    // 16 when on.
    const double knob = kTrackHeight - 2 * kKnobInset;
    const double x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
}

} // namespace tolva

#include "moc_toggle_switch.cpp"
