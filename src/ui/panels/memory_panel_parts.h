#pragma once

#include "ui/kit/theme_color.h"
#include "ui/kit/theme_palette.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace tolva {

class ThemeManager;

// Pieces the memory and learning panels both draw.
namespace MemoryPanelParts {

// What the learning rows put between the parts of a line: " · ".
inline const QString kSeparator = QStringLiteral(" \u00B7 ");

// A 1-point line in `borderSubtle` across the panel.
QWidget* divider(ThemeManager& theme, QWidget* parent);
// A plain-text label in `font` and `color`; `wrap` lets it break into lines.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
              bool wrap = false);
// The system font of a text style.
QFont styleFont(int pixelSize, QFont::Weight weight = QFont::Normal);
struct EmptyStateText {
    QString text;
    QFont font;
    QColor color;
};
// A centred column of a symbol over texts of centred lines, `spacing` apart,
// filling the room it is given.
QWidget* emptyState(const QString& symbol, double symbolSize, const QColor& symbolColor,
                    const QList<EmptyStateText>& texts, int spacing, QWidget* parent);
// The learning tabs' empty state: the symbol at 28 points, light, in
// `textMuted` at 60 %, over the text in `captionSmall`, `textMuted`.
QWidget* learningEmptyState(ThemeManager& theme, const QString& symbol, const QString& text, QWidget* parent);
// A vertically scrolling column (indicators shown) padded by `margin`, its
// layout in `column`; rows are added before the closing stretch.
QWidget* scrollColumn(int spacing, int margin, QVBoxLayout*& column, QWidget* parent);
// Puts `next` in `host`'s only layout in place of `current`, which is deleted.
void replaceContent(QWidget& host, QWidget*& current, QWidget* next);
// A widget drawn on a rounded rectangle filled with a palette token at an
// opacity, optionally outlined with `borderSubtle` at `strokeWidth`.
class PanelCard final : public QWidget {
public:
    using Token = ThemeColor (ThemePalette::*)() const;
    PanelCard(ThemeManager& theme, Token fill, float opacity, double radius, QWidget* parent,
              double strokeWidth = 0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    Token fill_;
    float opacity_;
    double radius_;
    double strokeWidth_;
};

// A panel background filled with `bgDark`.
void paintBackground(QWidget& widget, ThemeManager& theme);

} // namespace MemoryPanelParts

} // namespace tolva
