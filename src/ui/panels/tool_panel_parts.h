#pragma once

#include "ui/panels/panel_parts.h"

#include <QColor>
#include <QFont>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tolva {

class ThemeManager;

// The small pieces the project-tool panels are built from.
namespace ToolPanelParts {

// A label that shows its text as plain text (file names and tool output reach it).
using PanelParts::headerRow;
using PanelParts::label;
using PanelParts::setTextColor;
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
// "rgba(r,g,b,alpha)" for a style sheet.
QString rgba(const QColor& color, double alpha);

// The panel's own column on the dark background.
QVBoxLayout* panelColumn(QWidget& panel, ThemeManager& theme);
// A flat header button: a small symbol and the text, both in `accent`.
QPushButton* accentButton(const QString& text, const QString& symbol, const QColor& accent, QWidget* parent);
// A spinner above a line of text, centred.
QWidget* progressState(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// A frameless vertical scroll area holding a column that ends in a stretch;
// rows go in before it.
QScrollArea* scrollColumn(QWidget* parent, int margin, int spacing, QVBoxLayout*& column);
// Deletes every row of such a column, its stretch kept.
void clearRows(QVBoxLayout& column);

} // namespace ToolPanelParts

} // namespace tolva
