#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QToolButton;
class QWidget;

namespace tolva {

class ThemeManager;

// The small pieces the project-tool panels are built from.
namespace ToolPanelParts {

// A label that shows its text as plain text (file names and tool output reach it).
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
void setTextColor(QWidget& widget, const QColor& color);
// A flat symbol button with a tooltip that shrinks while pressed.
QToolButton* iconButton(const QString& symbol, const QString& help, int pixelSize, const QColor& color,
                        QWidget* parent);
// A full-width rule one pixel high in `color`.
QWidget* rule(const QColor& color, QWidget* parent);
// Centred: a large symbol, a title and a line or two of text, with room above and below.
QWidget* emptyState(const QString& symbol, const QString& title, const QString& text, ThemeManager& theme,
                    QWidget* parent);
// Paints `widget`'s background in `color`.
void fill(QWidget& widget, const QColor& color);

} // namespace ToolPanelParts

} // namespace tolva
