/*
 * Builds the small widgets that the scanner panels are assembled from, each owned by the parent
 * passed in. The filter field, empty state, rule and panel background set their colours inside a
 * callback given to followTheme, which reads the theme anew on each run. The symbol button, chip
 * and pixmap helpers instead use the colours of the moment, so their callers must apply them again
 * after a theme change.
 */
#include "ui/panels/scanner_panel_parts.h"

#include "ui/kit/icon_map.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva::ScannerPanelParts {

// QLabel guesses the format by default, so a file named "<b>x</b>" would show as a bold x;
// PlainText shows it as written.
QLabel* label(const QString& text, const QFont& font, QWidget* parent) {
    auto* shown = new QLabel(text, parent);
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(font);
    return shown;
}

// Returns the outer widget for the caller's layout and hands the line edit back through `field`,
// whose previous value is overwritten.
QWidget* filterField(ThemeManager& theme, const QString& placeholder, QLineEdit*& field, QWidget* parent) {
    auto* outer = new QWidget(parent);
    auto* outerRow = new QHBoxLayout(outer);
    outerRow->setContentsMargins(8, 0, 8, 6);
    auto* box = new QWidget(outer);
    box->setObjectName(QStringLiteral("FilterBox"));
    box->setAutoFillBackground(true);
    outerRow->addWidget(box);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);
    auto* glass = new QLabel(box);
    row->addWidget(glass);
    field = new QLineEdit(box);
    field->setObjectName(QStringLiteral("FilterField"));
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    field->setFont(Typography::bodySmall());
    row->addWidget(field, 1);
    followTheme(theme, box, [&theme, box, glass] {
        const QPalette appearance = theme.appearance();
        const ThemePalette palette = theme.palette();
        QPalette own = box->palette();
        own.setColor(QPalette::Window, palette.bgInput().resolved(appearance));
        // The line edit fills itself with Base and inherits it from the box, so both roles get the
        // same colour and the field blends in.
        own.setColor(QPalette::Base, palette.bgInput().resolved(appearance));
        box->setPalette(own);
        // The tint is part of the pixmap, so a new theme needs a new one.
        glass->setPixmap(IconMap::tinted(QStringLiteral("magnifyingglass"),
                                         Typography::captionSmall().pixelSize(),
                                         palette.textMuted().resolved(appearance)));
    });
    return outer;
}

// The label starts out empty; the caller sets its wording through `text`. The symbol's colour
// comes as a ThemeColor so that it can be resolved again for another appearance.
QWidget* emptyState(ThemeManager& theme, const QString& symbol, const ThemeColor& symbolColor, QLabel*& text,
                    QWidget* parent) {
    auto* state = new QWidget(parent);
    auto* column = new QVBoxLayout(state);
    column->setSpacing(12);
    column->addStretch(1);
    auto* icon = new QLabel(state);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    text = label({}, Typography::bodySmallMedium(), state);
    text->setObjectName(QStringLiteral("EmptyText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addStretch(1);
    // The callback keeps the label itself, independent of what the caller later does with its own
    // variable.
    QLabel* shown = text;
    followTheme(theme, state, [&theme, icon, shown, symbol, symbolColor] {
        const QPalette appearance = theme.appearance();
        icon->setPixmap(IconMap::tinted(symbol, 36, symbolColor.resolved(appearance)));
        setTextColor(*shown, theme.palette().textSecondary().resolved(appearance));
    });
    return state;
}

QWidget* rule(ThemeManager& theme, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("Divider"));
    line->setFixedHeight(1);
    // The line has no paint code: it is a one-pixel widget whose Window colour fills it.
    line->setAutoFillBackground(true);
    followTheme(theme, line, [&theme, line] {
        QPalette own = line->palette();
        own.setColor(QPalette::Window, theme.palette().borderSubtle().resolved(theme.appearance()));
        line->setPalette(own);
    });
    return line;
}

// The icon is tinted once with `color`, and the button does not follow the theme.
QToolButton* symbolButton(const QString& symbol, const QString& toolTip, const QColor& color,
                          QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setIcon(QIcon(IconMap::tinted(symbol, Typography::captionSmall().pixelSize(), color)));
    ScaleButtonStyle::apply(*button);
    return button;
}

// Sets look and checked state together, so call it again whenever either the state or the theme
// changes. The style rule is written for QPushButton chips.
void styleChip(ThemeManager& theme, QAbstractButton& chip, bool active, const QColor& color) {
    const QPalette appearance = theme.appearance();
    const ThemePalette palette = theme.palette();
    QColor background = active ? color : palette.bgElevated().resolved(appearance);
    if (active) {
        // Only the background copy becomes translucent; the text keeps the full colour.
        background.setAlphaF(0.12F);
    }
    const QColor text = active ? color : palette.textMuted().resolved(appearance);
    // HexArgb keeps the alpha in the string; the plain #RRGGBB form would turn the 12 % tint
    // solid.
    chip.setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border-radius: 9px; padding: 4px 8px; }")
            .arg(text.name(QColor::HexArgb), background.name(QColor::HexArgb)));
    // Must come first, because setChecked() has no effect on a button that is not checkable.
    chip.setCheckable(true);
    chip.setChecked(active);
}

void paintPanel(ThemeManager& theme, QWidget& panel) {
    panel.setAutoFillBackground(true);
    followTheme(theme, &panel, [&theme, &panel] {
        const QPalette appearance = theme.appearance();
        // Starts from the theme's whole palette, not the panel's own, so roles not set below
        // change with the theme too.
        QPalette own = appearance;
        own.setColor(QPalette::Window, theme.palette().bgDark().resolved(appearance));
        own.setColor(QPalette::WindowText, theme.palette().textPrimary().resolved(appearance));
        panel.setPalette(own);
    });
}

QPixmap symbolOrGlyph(const QString& symbol, int pixelSize, const QColor& color) {
    QPixmap drawn = IconMap::tinted(symbol, pixelSize, color);
    if (!drawn.isNull()) {
        return drawn;
    }
    drawn = QPixmap(pixelSize, pixelSize);
    // A new pixmap has undefined contents, so it is cleared before the outline is drawn.
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 24 pixels the stroke is 2, the inset 4 and the square 16 wide with corners of radius 4.
    // At 6 pixels the stroke would be 0.5, so it is raised to 1 to stay visible.
    const qreal stroke = std::max(1.0, pixelSize / 12.0);
    painter.setPen(QPen(color, stroke));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = pixelSize / 6.0;
    painter.drawRoundedRect(QRectF(inset, inset, pixelSize - 2 * inset, pixelSize - 2 * inset),
                            pixelSize / 6.0, pixelSize / 6.0);
    return drawn;
}

} // namespace tolva::ScannerPanelParts
