/*
 * Builds small widgets and layouts that tool panels assemble themselves from. The widget builders
 * hand back a child of the parent they are given, so Qt's parent ownership frees it. Colours are
 * resolved at the moment of the call and stored in pixmaps and palettes, so nothing here follows a
 * later theme change. scrollColumn() and clearRows() belong together: the first makes a column
 * whose last item is a stretch, and the second relies on that item still being last.
 */
#include "ui/panels/tool_panel_parts.h"

#include "ui/kit/icon_map.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva::ToolPanelParts {

QToolButton* iconButton(const QString& symbol, const QString& help, int pixelSize, const QColor& color,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(help);
    // The button has no text of its own, so the tooltip also serves as its accessible name.
    button->setAccessibleName(help);
    button->setIcon(QIcon(IconMap::tinted(symbol, pixelSize, color)));
    ScaleButtonStyle::apply(*button);
    return button;
}

QWidget* rule(const QColor& color, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    fill(*line, color);
    return line;
}

void fill(QWidget& widget, const QColor& color) {
    // A child widget does not paint its Window colour unless auto fill is on. The palette is
    // copied first so that the other roles keep their values.
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, color);
    widget.setPalette(palette);
}

QWidget* emptyState(const QString& symbol, const QString& title, const QString& text, ThemeManager& theme,
                    QWidget* parent) {
    const ThemePalette palette = theme.palette();
    auto* state = new QWidget(parent);
    auto* column = new QVBoxLayout(state);
    column->setSpacing(12);
    column->addStretch(1);
    auto* icon = new QLabel(state);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(IconMap::tinted(symbol, 36, theme.resolve(palette.textMuted())));
    column->addWidget(icon);
    QLabel* heading =
        label(title, Typography::bodySmallSemibold(), theme.resolve(palette.textSecondary()), state);
    heading->setAlignment(Qt::AlignCenter);
    heading->setObjectName(QStringLiteral("EmptyTitle"));
    column->addWidget(heading);
    // With an empty text no "EmptyText" label exists at all, so a lookup by that name gives null.
    if (!text.isEmpty()) {
        QLabel* body = label(text, Typography::captionSmall(), theme.resolve(palette.textMuted()), state);
        body->setAlignment(Qt::AlignCenter);
        body->setObjectName(QStringLiteral("EmptyText"));
        column->addWidget(body);
    }
    column->addStretch(1);
    return state;
}

// The alpha comes from the argument and the colour's own alpha is ignored: red with 0.5 gives
// "rgba(255,0,0,0.5)".
QString rgba(const QColor& color, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alpha);
}

QVBoxLayout* panelColumn(QWidget& panel, ThemeManager& theme) {
    fill(panel, theme.resolve(theme.palette().bgDark()));
    // Installs the layout on the panel, which must not have one yet.
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

QPushButton* accentButton(const QString& text, const QString& symbol, const QColor& accent, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(Typography::captionSmallSemibold());
    button->setIcon(QIcon(IconMap::tinted(symbol, 10, accent)));
    setTextColor(*button, accent);
    ScaleButtonStyle::apply(*button);
    return button;
}

QWidget* progressState(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* state = new QWidget(parent);
    auto* column = new QVBoxLayout(state);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(new Spinner(Spinner::kSmallSide * 2, state), 0, Qt::AlignCenter);
    QLabel* shown = label(text, font, color, state);
    shown->setAlignment(Qt::AlignCenter);
    column->addWidget(shown);
    column->addStretch(1);
    return state;
}

QScrollArea* scrollColumn(QWidget* parent, int margin, int spacing, QVBoxLayout*& column) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list grow to the viewport's size, which gives the closing stretch room to push rows
    // to the top.
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    column = new QVBoxLayout(list);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    column->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

void clearRows(QVBoxLayout& column) {
    // The last item is kept without being looked at. Three rows and the stretch count 4, so three
    // rounds leave 1. Rows are deleted at once, so this must not run from a signal sent by a
    // widget inside one of them.
    while (column.count() > 1) {
        QLayoutItem* item = column.takeAt(0);
        delete item->widget();
        delete item;
    }
}

} // namespace tolva::ToolPanelParts
