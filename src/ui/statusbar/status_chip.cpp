/*
 * Draws a chip of a small symbol and a word, and keeps its size in step with what it shows. The
 * setters return early when nothing changes, so a caller may repeat them at will; otherwise they
 * store the value and ask for a repaint, and for a new layout where the size can change. sizeHint
 * and paintEvent share padding(), the font and the constants, so a change to one must be made in
 * the other or the text is cut off.
 */
#include "ui/statusbar/status_chip.h"

#include "ui/kit/icon_map.h"
#include "ui/kit/typography.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tolva {

StatusChip::StatusChip(bool clickable, QWidget* parent) : QAbstractButton(parent) {
    setFont(Typography::micro());
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (clickable) {
        setCursor(Qt::PointingHandCursor);
    } else {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void StatusChip::setContent(const QString& symbol, const QString& text, const QColor& color) {
    if (symbol == symbol_ && text == this->text() && color == color_) {
        return;
    }
    symbol_ = symbol;
    color_ = color;
    setText(text);
    // The size policy is fixed, so the layout has to be told that the hint moved with the text.
    updateGeometry();
    update();
}

void StatusChip::setBackground(std::optional<QColor> background) {
    if (background == background_) {
        return;
    }
    background_ = background;
    // Gaining or losing a background changes the padding: 12 pixels in width and 6 in height.
    updateGeometry();
    update();
}

void StatusChip::setSymbolColor(std::optional<QColor> color) {
    if (color == symbolColor_) {
        return;
    }
    symbolColor_ = color;
    update();
}

QMargins StatusChip::padding() const {
    return background_ ? QMargins(6, 3, 6, 3) : QMargins();
}

void StatusChip::prepareSymbol(const QString& symbol) const {
    // Same arguments as in paintEvent, so that this look-up is the one painting makes later.
    static_cast<void>(IconMap::tinted(symbol, kSymbolSize, symbolColor(), devicePixelRatioF()));
}

QSize StatusChip::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = padding();
    // The gap counts only with a text. On a background, a text 30 wide gives 6 + 10 + 4 + 30 + 6 =
    // 56.
    const int textWidth = text().isEmpty() ? 0 : kSpacing + metrics.horizontalAdvance(text());
    return {margins.left() + kSymbolSize + textWidth + margins.right(),
            margins.top() + std::max(kSymbolSize, metrics.height()) + margins.bottom()};
}

void StatusChip::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (background_) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(shape, *background_);
    }
    const QRect inner = rect().marginsRemoved(padding());
    const QPixmap glyph = IconMap::tinted(symbol_, kSymbolSize, symbolColor(), devicePixelRatioF());
    const int top = inner.top() + (inner.height() - kSymbolSize) / 2;
    if (!glyph.isNull()) {
        painter.drawPixmap(QRect(inner.left(), top, kSymbolSize, kSymbolSize), glyph);
    }
    painter.setPen(color_);
    painter.setFont(font());
    painter.drawText(inner.adjusted(kSymbolSize + kSpacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}

} // namespace tolva

#include "moc_status_chip.cpp"
