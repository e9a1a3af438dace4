/*
 * Paints a round button whose circle and glyph are both scaled from the widget's rectangle. The
 * setters only store a glyph or colours and ask for a repaint; the paint event then draws the
 * filled circle first and the glyph on top of it. Pressing and clicking come from QAbstractButton.
 */
#include "ui/chat/composer_glyph_button.h"

#include <QPainter>
#include <QPainterPath>

namespace tolva {

ComposerGlyphButton::ComposerGlyphButton(Glyph glyph, int diameter, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), diameter_(diameter) {
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, for example in a text field.
    setFocusPolicy(Qt::NoFocus);
}

void ComposerGlyphButton::setGlyph(Glyph glyph) {
    if (glyph_ != glyph) {
        glyph_ = glyph;
        update();
    }
}

void ComposerGlyphButton::setColors(const QColor& glyph, const QColor& fill) {
    glyphColor_ = glyph;
    fillColor_ = fill;
    update();
}

void ComposerGlyphButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel is taken off each side so that the smoothed edge of the circle is not cut off
    // at the widget's border.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor_);
    painter.drawEllipse(bounds);

    const QPointF c = bounds.center();
    // The inset counts here: a diameter of 33 leaves 32, so a unit is exactly 1 pixel and the
    // stroke 2 pixels wide.
    const double unit = bounds.width() / 32.0; // glyphs are laid out on a 32-unit grid
    QPen pen(glyphColor_, 2.0 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (glyph_) {
    case Glyph::plus:
        painter.drawLine(QPointF(c.x() - 6 * unit, c.y()), QPointF(c.x() + 6 * unit, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - 6 * unit), QPointF(c.x(), c.y() + 6 * unit));
        break;
    case Glyph::arrowUp:
        // Y grows downwards, so the tip is at minus 6. Both strokes of the head end on that same
        // point, where the round caps merge.
        painter.drawLine(QPointF(c.x(), c.y() + 6 * unit), QPointF(c.x(), c.y() - 6 * unit));
        painter.drawLine(QPointF(c.x() - 5 * unit, c.y() - 1 * unit), QPointF(c.x(), c.y() - 6 * unit));
        painter.drawLine(QPointF(c.x() + 5 * unit, c.y() - 1 * unit), QPointF(c.x(), c.y() - 6 * unit));
        break;
    case Glyph::stopSquare:
        // Filled without an outline, because the pen would widen the square by half its stroke on
        // each side.
        painter.setPen(Qt::NoPen);
        painter.setBrush(glyphColor_);
        painter.drawRoundedRect(QRectF(c.x() - 5 * unit, c.y() - 5 * unit, 10 * unit, 10 * unit), 1.5 * unit,
                                1.5 * unit);
        break;
    case Glyph::microphone:
    case Glyph::microphoneFilled: {
        // Both microphones share this outline and differ only in the brush. The corner radius is
        // half the width of 7 units, which makes the ends full half circles.
        const QRectF capsule(c.x() - 3.5 * unit, c.y() - 8 * unit, 7 * unit, 11 * unit);
        if (glyph_ == Glyph::microphoneFilled) {
            painter.setBrush(glyphColor_);
        }
        painter.drawRoundedRect(capsule, 3.5 * unit, 3.5 * unit);
        painter.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: starting at
        // 180 and sweeping 180 draws the lower half of the ellipse. Its lowest point is 6 units
        // below the centre, where the stem begins.
        painter.drawArc(QRectF(c.x() - 6 * unit, c.y() - 4 * unit, 12 * unit, 10 * unit), 180 * 16, 180 * 16);
        painter.drawLine(QPointF(c.x(), c.y() + 6 * unit), QPointF(c.x(), c.y() + 8 * unit));
        break;
    }
    case Glyph::closeCircle:
        painter.drawLine(QPointF(c.x() - 4 * unit, c.y() - 4 * unit),
                         QPointF(c.x() + 4 * unit, c.y() + 4 * unit));
        painter.drawLine(QPointF(c.x() + 4 * unit, c.y() - 4 * unit),
                         QPointF(c.x() - 4 * unit, c.y() + 4 * unit));
        break;
    }
}

} // namespace tolva

#include "moc_composer_glyph_button.cpp"
