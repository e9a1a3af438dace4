/*
 * Supplies the chat rows with labels, fonts, colours and painted shapes through free functions
 * that keep no state between calls. A theme colour is resolved against a widget's palette at the
 * moment of the call, so the caller has to resolve it again after the palette changes.
 * paintRoundedRect() works on the caller's painter, while paintBanner() opens its own on the
 * widget and so belongs in that widget's paint event, with no other painter active on it.
 */
#include "ui/chat/message_row_style.h"

#include "ui/kit/color.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace tolva {

namespace MessageRowStyle {

QLabel* label(const QString& text, const QFont& font, QWidget* parent, bool wrap) {
    auto* label = new QLabel(parent);
    // Set before the text, because a label's default format guesses and would render text that
    // looks like HTML as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wrap);
    return label;
}

QLabel* selectableLabel(const QString& text, const QFont& font, QWidget* parent) {
    QLabel* made = label(text, font, parent, true);
    made->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    made->setCursor(Qt::IBeamCursor);
    return made;
}

void setMaximumLines(QLabel& label, int lines) {
    // Reads the font the label has now, so the font must be set first. Three lines with a spacing
    // of 18 give a cap of 55.
    label.setMaximumHeight(label.fontMetrics().lineSpacing() * lines + 1);
}

void setForeground(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    // Different widget classes take their text colour from different roles, so all three are set
    // and the helper works for labels, text views and buttons alike.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

QColor resolve(const ThemeColor& color, const QWidget& widget) {
    return color.resolved(widget.palette());
}

QColor fadedSecondary(const QWidget& widget) {
    QColor colour = resolve(Color::textSecondary(), widget);
    colour.setAlphaF(0.7);
    return colour;
}

QFont systemFont(double pixelSize, QFont::Weight weight, bool monospaced) {
    QFont font =
        QFontDatabase::systemFont(monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    // Qt accepts only pixel sizes above 0, so a size such as 0.3, which rounds to 0, becomes 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(weight);
    return font;
}

void paintRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                      std::optional<QColor> stroke) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The outline is 1 wide and centred on the path, so the path moves in by half a pixel to keep
    // the line inside `rect`: from 0 to 100, the path runs from 0.5 to 99.5.
    const QRectF shape = stroke ? rect.adjusted(0.5, 0.5, -0.5, -0.5) : rect;
    path.addRoundedRect(shape, radius, radius);
    painter.fillPath(path, fill);
    if (stroke) {
        // Filled rather than drawn with the pen: a thin pen's line is cut to the
        // dirty area before it is rasterised, which shifts its edge pixels, so a
        // shape painted in parts as the list scrolls would not match one
        // painted whole.
        QPainterPathStroker outline;
        outline.setWidth(1.0);
        painter.fillPath(outline.createStroke(path), *stroke);
    }
    painter.restore();
}

void paintBanner(QWidget& banner, const QColor& tint) {
    QPainter painter(&banner);
    QColor fill = tint;
    fill.setAlphaF(0.08F);
    painter.fillRect(banner.rect(), fill);
    QColor line = tint;
    line.setAlphaF(0.25F);
    // This row already carries the 8 % tint, so the two add up to about 31 % there (1 - 0.92 *
    // 0.75).
    painter.fillRect(QRect(0, banner.height() - 1, banner.width(), 1), line);
}

} // namespace MessageRowStyle

namespace MessageRowText {

QString lastPathComponent(const QString& path) {
    QStringView trimmed(path);
    // Stopping at one character keeps a root path from becoming empty: "a/b//" is cut to "a/b",
    // and "///" to "/".
    while (trimmed.size() > 1 && trimmed.endsWith(u'/')) {
        trimmed.chop(1);
    }
    if (trimmed == u"/") {
        return QStringLiteral("/");
    }
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    // An empty path has no slash and comes back empty.
    return (slash < 0 ? trimmed : trimmed.sliced(slash + 1)).toString();
}

} // namespace MessageRowText

namespace SystemColor {

QColor red() {
    return QColor(0xFF, 0x3B, 0x30);
}
QColor orange() {
    return QColor(0xFF, 0x95, 0x00);
}
QColor blue() {
    return QColor(0x0A, 0x84, 0xFF);
}
QColor gray() {
    return QColor(0x8E, 0x8E, 0x93);
}
QColor green() {
    return QColor(0x34, 0xC7, 0x59);
}
QColor teal() {
    return QColor(0x30, 0xB0, 0xC7);
}

} // namespace SystemColor

} // namespace tolva
