#pragma once

#include <QColor>
#include <QString>

class QAbstractButton;
class QFont;
class QLabel;
class QLayout;
class QToolButton;
class QWidget;

namespace tolva {

class ThemeManager;

// The palette tokens of the developer panels, resolved for the current appearance.
struct PanelColors {
    explicit PanelColors(const ThemeManager& theme);

    QColor bgDark;
    QColor bgCard;
    QColor bgElevated;
    QColor borderSubtle;
    QColor textPrimary;
    QColor textSecondary;
    QColor textMuted;
    QColor accent;
    QColor green;
};

// Small pieces the developer panels share.
namespace PanelParts {

// Plain text always: names come from the project's files and its tools.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
void setTextColor(QWidget& widget, const QColor& color);
void setBackground(QWidget& widget, const QColor& color);
// A flat symbol button with the press-scaling style.
QToolButton* iconButton(const QString& symbol, int pixelSize, const QColor& color, const QString& toolTip,
                        QWidget* parent);
// A flat text button in `color` with the press-scaling style.
QToolButton* textButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// A full-width rule one pixel high.
QWidget* rule(const QColor& color, QWidget* parent);
// A label showing the symbol in `color`.
QLabel* symbol(const QString& name, int pixelSize, const QColor& color, QWidget* parent);
// Deletes every item of `layout` and the widgets they hold.
void clear(QLayout& layout);

} // namespace PanelParts

} // namespace tolva
