#pragma once

#include "ui/kit/theme_color.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

class QLabel;
class QPainter;
class QRectF;
class QWidget;

namespace tolva {

// The small drawing helpers the chat rows share. Every label made here shows
// its text as plain text: rows carry model and tool output.
namespace MessageRowStyle {

// A plain-text label in `font`; `wrap` lets it break into lines.
QLabel* label(const QString& text, const QFont& font, QWidget* parent, bool wrap = false);
// The same, selectable with the mouse and the keyboard.
QLabel* selectableLabel(const QString& text, const QFont& font, QWidget* parent);
// Caps a wrapping label at `lines` lines of its font.
void setMaximumLines(QLabel& label, int lines);
void setForeground(QWidget& widget, const QColor& color);
// A token of the palette (or a fixed colour) in the widget's appearance.
QColor resolve(const ThemeColor& color, const QWidget& widget);
// The secondary text colour at 70 % opacity, as thread rows show names and ages.
QColor fadedSecondary(const QWidget& widget);
// The system font at `pixelSize`, optionally monospaced.
QFont systemFont(double pixelSize, QFont::Weight weight, bool monospaced = false);
// A rounded rectangle filled with `fill` and, when given, outlined 1 pixel wide.
void paintRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                      std::optional<QColor> stroke = std::nullopt);
// A banner across the chat column: `tint` at 8 % over the whole widget and a
// line of it at 25 % along its bottom.
void paintBanner(QWidget& banner, const QColor& tint);

} // namespace MessageRowStyle

namespace MessageRowText {
// The part after the last "/", a trailing "/" ignored; "/" stays "/" and a
// path without "/" is returned whole.
QString lastPathComponent(const QString& path);
} // namespace MessageRowText

// The colours of the kit that no palette token carries.
namespace SystemColor {
QColor red();
QColor orange();
QColor blue();
QColor gray();
QColor green();
QColor teal();
} // namespace SystemColor

} // namespace tolva
