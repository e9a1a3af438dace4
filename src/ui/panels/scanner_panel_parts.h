#pragma once

#include "ui/kit/theme_color.h"
#include "ui/panels/panel_parts.h"

#include <QPixmap>
#include <QString>

class QAbstractButton;
class QBoxLayout;
class QFont;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace tolva {

class ThemeManager;

// Pieces the project-scanner panels share: plain-text labels, the rounded
// filter field, the centred empty state and the one-point rule.
namespace ScannerPanelParts {

// Plain text: names and texts come from the user's project or the system.
QLabel* label(const QString& text, const QFont& font, QWidget* parent);
using PanelParts::headerRow;
using PanelParts::setTextColor;
// The magnifying glass and a borderless field on `bgInput`, inset as the panels
// put it under their header.
QWidget* filterField(ThemeManager& theme, const QString& placeholder, QLineEdit*& field, QWidget* parent);
// A large symbol over a text, centred; the label is returned for tests.
QWidget* emptyState(ThemeManager& theme, const QString& symbol, const ThemeColor& symbolColor, QLabel*& text,
                    QWidget* parent);
QWidget* rule(ThemeManager& theme, QWidget* parent);
QToolButton* symbolButton(const QString& symbol, const QString& toolTip, const QColor& color,
                          QWidget* parent);
// A filter chip: `color` text on `color` at 12 % while active, else muted text
// on `bgElevated`, in a capsule.
void styleChip(ThemeManager& theme, QAbstractButton& chip, bool active, const QColor& color);
// Background `bgDark` and text `textPrimary`, following theme changes.
void paintPanel(ThemeManager& theme, QWidget& panel);
// The symbol tinted in `color`; a symbol the icon map has no icon for draws a
// neutral glyph (a rounded square outline) of the same size, so no cell is blank.
QPixmap symbolOrGlyph(const QString& symbol, int pixelSize, const QColor& color);

} // namespace ScannerPanelParts

} // namespace tolva
